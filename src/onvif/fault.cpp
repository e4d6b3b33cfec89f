/*
 * Reads a fault element into plain strings. The presence of a Code child selects the SOAP 1.2
 * layout for codes, and that of Reason selects it for the text, each independently of the other.
 * Empty text is then filled from the codes.
 */
#include "onvif/fault.h"

#include "onvif/xml_names.h"
#include "onvif/xml_read.h"

namespace kavrel::onvif {
namespace {

// The local name of a QName value whose prefix stands for the WS-Security namespace
// where the value is written; empty otherwise. Prefixes vary, the namespace does not.
std::string wsse_local_name(pugi::xml_node value_element, const std::string& qname) {
    const auto colon = qname.find(':');
    // A value without a colon is looked up with an empty prefix.
    const std::string_view prefix = colon == std::string::npos ? std::string_view() : std::string_view(qname).substr(0, colon);
    if (namespace_of_prefix(value_element, prefix) != ns::wsse) return {};
    return std::string(local_name(qname));
}

}  // namespace

std::optional<Fault> read_fault(pugi::xml_node body_child) {
    if (local_name(body_child.name()) != "Fault") return std::nullopt;
    Fault fault;
    if (pugi::xml_node code = child(body_child, "Code")) {
        fault.code = child_text(code, "Value").value_or("");
        pugi::xml_node innermost;
        // Each step goes one Subcode deeper and a non-empty Value replaces the one before; an
        // empty deeper Value leaves the outer result standing.
        for (pugi::xml_node sub = child(code, "Subcode"); sub; sub = child(sub, "Subcode"))
            if (auto value = child_text(sub, "Value"); value && !value->empty()) {
                fault.subcode = *value;
                // The element is kept because its prefix must be resolved where the value was
                // written.
                innermost = child(sub, "Value");
            }
        if (innermost) fault.wsse_code = wsse_local_name(innermost, fault.subcode);
    } else {
        fault.code = child_text(body_child, "faultcode").value_or("");
        fault.wsse_code = wsse_local_name(child(body_child, "faultcode"), fault.code);
    }
    if (pugi::xml_node reason = child(body_child, "Reason")) {
        // Takes the first Text that is not blank after trimming, whatever its language.
        for (pugi::xml_node text : children(reason, "Text")) {
            fault.text = trim(text.text().get());
            if (!fault.text.empty()) break;
        }
    } else {
        fault.text = child_text(body_child, "faultstring").value_or("");
    }
    if (fault.text.empty()) fault.text = !fault.subcode.empty() ? fault.subcode : fault.code;
    // Last resort, so the returned text is never empty.
    if (fault.text.empty()) fault.text = "SOAP fault without a reason";
    return fault;
}

}  // namespace kavrel::onvif
