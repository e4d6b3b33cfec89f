// The one error type of the ONVIF client: every failure reaches the caller as an
// OnvifError whose what() is readable text (a fault's reason, "HTTP <status>", or
// the transport's own message).
#pragma once

#include <stdexcept>
#include <string>

namespace kavrel::onvif {

class OnvifError : public std::runtime_error {
public:
    enum class Kind {
        Transport,  // no answer: refused, timed out, reply too large
        Http,       // an HTTP status other than 200 without a SOAP fault
        Fault,      // a SOAP fault
        BadReply,   // an answer that is not the expected SOAP reply
        Usage,      // a request that cannot be built (e.g. a required token is missing)
    };

    // wsse_code: a WS-Security fault code's local name (fault.h), e.g. "FailedAuthentication".
    OnvifError(Kind kind, const std::string& text, int http_status = 0, std::string fault_subcode = {},
               std::string wsse_code = {});

    Kind kind() const { return kind_; }
    int http_status() const { return http_status_; }
    // The innermost fault subcode as sent, e.g. "ter:NotAuthorized"; empty if none.
    const std::string& fault_subcode() const { return fault_subcode_; }
    // The camera refused our credentials (or our clock): worth re-measuring the clock.
    // HTTP 401, a NotAuthorized subcode, or the WS-Security codes FailedAuthentication and
    // InvalidSecurityToken (gSOAP-based cameras' answer to a stale Created).
    bool not_authorized() const;

private:
    Kind kind_;
    int http_status_;
    std::string fault_subcode_;
    std::string wsse_code_;
};

}  // namespace kavrel::onvif
