/*
 * Serves connections one after another on a thread of its own: reads one request from each, then
 * replies in the configured way. start() opens the listener before the thread begins; stop()
 * raises a flag, joins the thread and closes the listener after that, so the thread does not poll
 * a closed descriptor. The polls wait 20 ms at most, and the loops around them look at the flag
 * each time. A client that connects while another is being served waits in the listen backlog.
 */
#include "hostile_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "loopback_listener.h"

namespace kavrel::testing {
namespace {

constexpr int kPollMs = 20;

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

HostileHttpServer::HostileHttpServer(std::string address, int port, HostileReply reply)
    : address_(std::move(address)), port_(port), reply_(std::move(reply)) {}

HostileHttpServer::~HostileHttpServer() { stop(); }

bool HostileHttpServer::start() {
    // port_ is both the port asked for and the place for the result: a 0 is replaced by the port
    // the system chose, which port() then gives.
    listener_ = listen_on_loopback(address_, port_, &port_);
    if (listener_ < 0) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HostileHttpServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void HostileHttpServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

bool HostileHttpServer::send_all(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping_) {
        pollfd p{connection, POLLOUT, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; the SIGPIPE sent
        // otherwise would end the whole test process by default. The call may take fewer bytes
        // than offered, so the loop goes on from `sent`.
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return sent == bytes.size();
}

// One request per connection: read its head and its announced body, then reply.
void HostileHttpServer::answer(int connection) {
    std::string request;
    // npos stands for a head not yet complete. Afterwards this is the length of the whole request:
    // a blank line found at 120 and a Content-Length of 30 make 120 + 4 + 30 = 154 bytes.
    std::size_t wanted = std::string::npos;
    char buffer[8192];
    while (!stopping_ && (wanted == std::string::npos || request.size() < wanted)) {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        const auto head_end = request.find("\r\n\r\n");
        if (wanted == std::string::npos && head_end != std::string::npos) {
            std::size_t body_length = 0;
            const auto at = request.find("Content-Length:");
            // A match past the head belongs to the body and does not count; without the header the
            // body is taken as empty. The header's name and colon are 15 characters.
            if (at != std::string::npos && at < head_end) body_length = std::stoul(request.substr(at + 15));
            wanted = head_end + 4 + body_length;
        }
    }
    if (stopping_) return;
    // Counted once the request is complete and before any reply, so a client that has its answer
    // is already in the count, and a connection closed too early is not.
    ++requests_;

    const std::string head_common = "HTTP/1.1 " + std::to_string(reply_.status) + " " + reason(reply_.status) +
                                    "\r\nContent-Type: " + reply_.content_type + "\r\nConnection: close\r\n";
    switch (reply_.mode) {
    case HostileReply::Mode::Whole:
        send_all(connection, head_common + "Content-Length: " + std::to_string(reply_.body.size()) + "\r\n\r\n" +
                                 reply_.body);
        return;
    case HostileReply::Mode::Silent:
        while (!stopping_) {
            // What the client still sends is read and dropped; a result of 0 or less means it has
            // closed or failed, which ends the wait.
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
        }
        return;
    case HostileReply::Mode::CloseMidReply:
        // For a body of 101 bytes the head announces 101 and 50 follow; serve() closes the
        // connection after the return.
        send_all(connection, head_common + "Content-Length: " + std::to_string(reply_.body.size()) + "\r\n\r\n" +
                                 reply_.body.substr(0, reply_.body.size() / 2));
        return;
    case HostileReply::Mode::Drip: {
        const std::string whole =
            head_common + "Content-Length: " + std::to_string(reply_.body.size()) + "\r\n\r\n" + reply_.body;
        // The head drips too: at 100 ms a byte, a reply of 200 bytes takes about 20 seconds. The
        // pause is slept in slices of 5 ms so that a long interval does not hold up stop().
        for (char c : whole) {
            if (stopping_ || !send_all(connection, std::string(1, c))) return;
            const auto until = std::chrono::steady_clock::now() + reply_.drip_interval;
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return;
    }
    case HostileReply::Mode::Endless: {
        if (!send_all(connection, head_common + "Transfer-Encoding: chunked\r\n\r\n")) return;
        // Chunk sizes are written in hexadecimal: "2000" announces the 0x2000 = 8192 bytes that
        // follow. The zero-size chunk that would end the body is not sent.
        const std::string chunk = "2000\r\n" + std::string(0x2000, 'x') + "\r\n";
        while (!stopping_ && send_all(connection, chunk)) {
        }
        return;
    }
    }
}

}  // namespace kavrel::testing
