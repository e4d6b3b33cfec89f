#include "onvif/error.h"

#include "onvif/xml_read.h"

namespace kavrel::onvif {

OnvifError::OnvifError(Kind kind, const std::string& text, int http_status, std::string fault_subcode)
    : std::runtime_error(text), kind_(kind), http_status_(http_status), fault_subcode_(std::move(fault_subcode)) {}

bool OnvifError::not_authorized() const {
    if (http_status_ == 401) return true;
    return kind_ == Kind::Fault && local_name(fault_subcode_) == "NotAuthorized";
}

}  // namespace kavrel::onvif
