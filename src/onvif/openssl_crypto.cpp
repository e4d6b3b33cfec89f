/*
 * Hashes with OpenSSL's SHA-1 and draws nonces from its random generator. A nonce is raw bytes, so
 * it may contain zeros and has to be handled by its size.
 */
#include "onvif/openssl_crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "onvif/error.h"

namespace kavrel::onvif {

Sha1Digest openssl_sha1(std::string_view data) {
    Sha1Digest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

std::string random_nonce(std::size_t size) {
    std::string nonce(size, '\0');
    // Only a result of 1 means success; throwing keeps the still zero-filled string from being
    // used.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(size)) != 1)
        throw OnvifError(OnvifError::Kind::Usage, "no random numbers for the WS-Security nonce");
    return nonce;
}

}  // namespace kavrel::onvif
