# ONVIF client. Paths are relative to src/.
#   core: building requests, reading replies, WS-Security, clock and address rules (std + pugixml)
#   io:   the HTTP transport (libcurl), OpenSSL digests and nonces, the Session
find_package(pugixml REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

set(ONVIF_CORE_SOURCES
  camera/onvif/base64.cpp
  camera/onvif/camera_clock.cpp
  camera/onvif/envelope.cpp
  camera/onvif/error.cpp
  camera/onvif/fault.cpp
  camera/onvif/replies.cpp
  camera/onvif/requests.cpp
  camera/onvif/service_address.cpp
  camera/onvif/wsse.cpp
  camera/onvif/xml_read.cpp
)
set(ONVIF_CORE_LIBS pugixml::pugixml)

set(ONVIF_IO_SOURCES
  camera/onvif/http_transport.cpp
  camera/onvif/openssl_crypto.cpp
  camera/onvif/session.cpp
)
set(ONVIF_IO_LIBS CURL::libcurl OpenSSL::Crypto)
