// A bare RTSP client for the tests that must see the server's own answers: sends DESCRIBE on one
// connection, with no, Basic or Digest credentials, and returns the status line's code.
#pragma once

#include <optional>
#include <string>

namespace camsim_test {

enum class AuthScheme { None, Basic, Digest };

struct DescribeResult {
    int status = 0;          // 0: no answer
    std::string challenges;  // the WWW-Authenticate lines of the unauthenticated answer
};

// Digest first asks without credentials for the nonce, then answers it on the same connection.
DescribeResult rtsp_describe(const std::string& address, int port, const std::string& path, AuthScheme scheme,
                             const std::string& user, const std::string& password);

}  // namespace camsim_test
