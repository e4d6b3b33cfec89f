/*
 * Opens an IPv4 TCP socket, binds it and listens, closing it again if a step from the address on
 * fails.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kavrel::testing {

int listen_on_loopback(const std::string& address, int port, int* bound_port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    // Must be set before bind(): it lets a server take a port again while old connections on it
    // are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return -1;
    }
    if (bound_port) {
        // getsockname() overwrites `where` with the address really bound, which is how the port
        // chosen for a 0 becomes known.
        socklen_t length = sizeof where;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
        *bound_port = ntohs(where.sin_port);
    }
    return listener;
}

}  // namespace kavrel::testing
