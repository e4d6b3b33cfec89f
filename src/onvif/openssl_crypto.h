// SHA-1 for the WS-Security digest and random nonces, from OpenSSL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "onvif/wsse.h"

namespace kavrel::onvif {

Sha1Digest openssl_sha1(std::string_view data);
// Cryptographically random bytes; throws OnvifError if the generator fails.
std::string random_nonce(std::size_t size = 16);

}  // namespace kavrel::onvif
