// Builds the simulated camera's SOAP 1.2 replies and faults in one of two
// namespace prefix styles, so clients are tested against more than one.
#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

#include "settings.h"

namespace camsim::onvif {

namespace uri {
inline constexpr const char* soap = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* device = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* media = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* ptz = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* schema = "http://www.onvif.org/ver10/schema";
inline constexpr const char* error = "http://www.onvif.org/ver10/error";
inline constexpr const char* soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
}  // namespace uri

class ReplyWriter {
public:
    // service_uri: namespace of the reply element (device, media or PTZ).
    ReplyWriter(PrefixStyle style, const char* service_uri, const char* operation_response);

    pugi::xml_node root() const { return root_; }
    // A child in the service's namespace / in the common schema namespace.
    pugi::xml_node service(pugi::xml_node parent, const char* local);
    pugi::xml_node schema(pugi::xml_node parent, const char* local);
    pugi::xml_node service_text(pugi::xml_node parent, const char* local, const std::string& text);
    pugi::xml_node schema_text(pugi::xml_node parent, const char* local, const std::string& text);

    std::string finish(std::size_t padding) const;

private:
    PrefixStyle style_;
    std::string service_prefix_;
    std::string schema_prefix_;
    pugi::xml_document doc_;
    pugi::xml_node root_;
};

// subcode like "ter:NotAuthorized"; code is "Sender" or "Receiver".
std::string fault_reply(PrefixStyle style, const std::string& code, const std::string& subcode,
                        const std::string& reason);

// A WS-Security fault code (local name, e.g. "FailedAuthentication") in the WS-Security namespace
// ("wsse", or "sec" in the odd style): a SOAP 1.2 Subcode under Sender, or a SOAP 1.1 faultcode.
std::string wsse_fault_reply(PrefixStyle style, bool soap11, const std::string& local_code,
                             const std::string& reason);

}  // namespace camsim::onvif
