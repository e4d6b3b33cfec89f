// The real SHA-1 and nonce source behind the digest.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "onvif/base64.h"
#include "onvif/openssl_crypto.h"

namespace kavrel::onvif {
namespace {

TEST(OnvifOpensslCrypto, Sha1MatchesFips180Vectors) {
    EXPECT_EQ(base64_encode(std::string_view(reinterpret_cast<const char*>(openssl_sha1("abc").data()), 20)),
              "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(base64_encode(std::string_view(reinterpret_cast<const char*>(openssl_sha1("").data()), 20)),
              "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
}

// Computed independently (Python hashlib) for nonce 00..0f, this Created and a
// password with XML-special characters.
TEST(OnvifOpensslCrypto, PasswordDigestMatchesIndependentComputation) {
    std::string nonce;
    for (int i = 0; i < 16; ++i) nonce += static_cast<char>(i);
    const auto created = std::chrono::sys_days{std::chrono::year{2025} / 1 / 1};
    const UsernameToken token = make_username_token("admin", "p@ss<&>word", nonce, created, openssl_sha1);
    EXPECT_EQ(token.nonce, "AAECAwQFBgcICQoLDA0ODw==");
    EXPECT_EQ(token.password_digest, "oYzZOlKG1Q0DJKeFxUStEdOjvps=");
}

TEST(OnvifOpensslCrypto, NoncesAreFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string nonce = random_nonce();
        EXPECT_EQ(nonce.size(), 16u);
        EXPECT_TRUE(seen.insert(nonce).second);
    }
}

}  // namespace
}  // namespace kavrel::onvif
