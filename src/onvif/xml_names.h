// Namespace URIs of the SOAP envelope, WS-Security and the ONVIF services.
#pragma once

namespace kavrel::onvif::ns {

// Namespace names are compared character by character and never fetched, so even a changed scheme
// or trailing slash names a different namespace.
inline constexpr const char* soap = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* wsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
// Not a namespace but a Type value: it marks the password as a digest rather than plain text.
inline constexpr const char* password_digest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr const char* base64_binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

inline constexpr const char* device = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* media = "http://www.onvif.org/ver10/media/wsdl";
// PTZ is under ver20 while the device and media services are under ver10; the difference is part
// of the name.
inline constexpr const char* ptz = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* schema = "http://www.onvif.org/ver10/schema";
inline constexpr const char* error = "http://www.onvif.org/ver10/error";

}  // namespace kavrel::onvif::ns
