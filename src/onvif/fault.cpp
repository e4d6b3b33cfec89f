#include "onvif/fault.h"

#include "onvif/xml_read.h"

namespace kavrel::onvif {

std::optional<Fault> read_fault(pugi::xml_node body_child) {
    if (local_name(body_child.name()) != "Fault") return std::nullopt;
    Fault fault;
    if (pugi::xml_node code = child(body_child, "Code")) {
        fault.code = child_text(code, "Value").value_or("");
        for (pugi::xml_node sub = child(code, "Subcode"); sub; sub = child(sub, "Subcode"))
            if (auto value = child_text(sub, "Value"); value && !value->empty()) fault.subcode = *value;
    } else {
        fault.code = child_text(body_child, "faultcode").value_or("");
    }
    if (pugi::xml_node reason = child(body_child, "Reason")) {
        for (pugi::xml_node text : children(reason, "Text")) {
            fault.text = trim(text.text().get());
            if (!fault.text.empty()) break;
        }
    } else {
        fault.text = child_text(body_child, "faultstring").value_or("");
    }
    if (fault.text.empty()) fault.text = !fault.subcode.empty() ? fault.subcode : fault.code;
    if (fault.text.empty()) fault.text = "SOAP fault without a reason";
    return fault;
}

}  // namespace kavrel::onvif
