# ONVIF client. Paths are relative to src/.
#   core: building requests, reading replies, WS-Security, clock and address rules (std + pugixml; base64 from OpenSSL)
#   io:   the HTTP transport (libcurl), OpenSSL digests and nonces, the Session
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

set(ONVIF_CORE_SOURCES
  onvif/base64.cpp
  onvif/camera_clock.cpp
  onvif/envelope.cpp
  onvif/error.cpp
  onvif/fault.cpp
  onvif/ptz_spaces.cpp
  onvif/replies.cpp
  onvif/requests.cpp
  onvif/service_address.cpp
  onvif/wsse.cpp
  onvif/xml_read.cpp
)
set(ONVIF_CORE_LIBS pugixml::pugixml OpenSSL::Crypto)

set(ONVIF_IO_SOURCES
  onvif/http_transport.cpp
  onvif/openssl_crypto.cpp
  onvif/session.cpp
)
set(ONVIF_IO_LIBS CURL::libcurl OpenSSL::Crypto)
