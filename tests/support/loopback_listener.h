// A listening TCP socket on a loopback address, for the test servers that play a camera or
// a web server.
#pragma once

#include <string>

namespace kavrel::testing {

// The socket (SO_REUSEADDR, close-on-exec) listening on address:port (port 0: any free port,
// which `bound_port` then names), or -1 when the address is not IPv4 or cannot be bound.
int listen_on_loopback(const std::string& address, int port, int* bound_port = nullptr);

}  // namespace kavrel::testing
