// SOAP faults: the text a caller sees is the fault's Reason Text; without one,
// the innermost Subcode (or the Code). SOAP 1.1 faults (faultstring, faultcode)
// from older cameras are read too.
#pragma once

#include <optional>
#include <string>

#include <pugixml.hpp>

namespace kavrel::onvif {

struct Fault {
    std::string text;     // readable reason
    std::string code;     // e.g. "env:Sender"; a SOAP 1.1 fault's faultcode
    std::string subcode;  // innermost, e.g. "ter:NotAuthorized"; empty if none
    // The local name of a WS-Security fault code (its prefix bound to the WS-Security
    // namespace), e.g. "FailedAuthentication", as the innermost Subcode or a SOAP 1.1
    // faultcode; empty if there is none.
    std::string wsse_code;
};

// body_child: the element inside Body. nullopt when it is not a Fault.
std::optional<Fault> read_fault(pugi::xml_node body_child);

}  // namespace kavrel::onvif
