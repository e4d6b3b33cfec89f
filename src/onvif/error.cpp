/*
 * Keeps the details of a failure and judges from them whether the camera refused the credentials.
 */
#include "onvif/error.h"

#include "onvif/xml_read.h"

namespace kavrel::onvif {

OnvifError::OnvifError(Kind kind, const std::string& text, int http_status, std::string fault_subcode,
                       std::string wsse_code)
    : std::runtime_error(text),
      kind_(kind),
      http_status_(http_status),
      fault_subcode_(std::move(fault_subcode)),
      wsse_code_(std::move(wsse_code)) {}

bool OnvifError::not_authorized() const {
    // A 401 counts whatever the kind is.
    if (http_status_ == 401) return true;
    if (kind_ != Kind::Fault) return false;
    // Comparing the local name lets "ter:NotAuthorized" match under another prefix too.
    return local_name(fault_subcode_) == "NotAuthorized" || wsse_code_ == "FailedAuthentication" ||
           wsse_code_ == "InvalidSecurityToken";
}

}  // namespace kavrel::onvif
