/*
 * Plays the server side of RTSP on a thread of its own. The constructor opens the listener and
 * starts the thread, which accepts a client, talks to it until one side ends the connection, and
 * only then accepts the next. The test's thread reads the recorded requests and the connection
 * count under the mutex that the serving thread takes to write them. The callbacks run on the
 * serving thread outside that mutex, so they may call the getters. The free functions at the end
 * build the bytes a script can return.
 */
#include "scripted_rtsp_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "loopback_listener.h"

namespace kavrel::testing {
namespace {

constexpr auto kStreamPeriod = std::chrono::milliseconds(40);

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has gone
// into a false result instead of a SIGPIPE that would end the test process.
bool send_all(int client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScriptedRtspServer::ScriptedRtspServer(const char* address, Answer answer, Stream stream)
    : answer_(std::move(answer)), stream_(std::move(stream)) {
    listener_ = listen_on_loopback(address, 554);
    bound_ = listener_ >= 0;
    thread_ = std::thread([this] { serve(); });
}

ScriptedRtspServer::~ScriptedRtspServer() {
    // Set before the join, since the thread ends only when it sees the flag, between its short
    // polls. The listener is closed after the join because serve() polls it until then.
    stop_ = true;
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::vector<std::string> ScriptedRtspServer::requests() {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [connection, request] : requests_) out.push_back(request);
    return out;
}

std::vector<std::pair<int, std::string>> ScriptedRtspServer::requests_by_connection() {
    const std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedRtspServer::connections() {
    const std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedRtspServer::serve() {
    while (!stop_ && listener_ >= 0) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        int connection = 0;
        {
            const std::lock_guard lock(mutex_);
            connection = ++connections_;
        }
        talk(client, connection);
        ::close(client);
    }
}

void ScriptedRtspServer::talk(int client, int connection) {
    using Clock = std::chrono::steady_clock;
    std::string received;
    bool playing = false;
    auto next_send = Clock::now();
    while (!stop_) {
        if (playing && stream_ && Clock::now() >= next_send) {
            // Counted from the planned time, not from now, so delays do not add up: a send made 8
            // ms late is still followed by one due 40 ms after the plan.
            next_send += kStreamPeriod;
            const ScriptedReply bytes = stream_();
            if (!send_all(client, bytes.bytes) || bytes.close) return;
        }
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
        // TCP may deliver part of a request or several at once, so the bytes gather in `received`
        // and each blank line ends one request; an unfinished tail waits for the next recv.
        for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
            const std::string request = received.substr(0, end + 4);
            received.erase(0, end + 4);
            {
                const std::lock_guard lock(mutex_);
                // Recorded before the answer goes out, so a client that has its reply can rely on
                // the request being listed.
                requests_.emplace_back(connection, request);
            }
            const std::string method = request.substr(0, request.find(' '));
            const ScriptedReply reply = answer_(method, request);
            if (!send_all(client, reply.bytes) || reply.close) return;
            if (method == "PLAY" && reply.bytes.find("RTSP/1.0 200") != std::string::npos && !playing) {
                playing = true;
                next_send = Clock::now();
            }
        }
    }
}

std::string cseq_of(const std::string& request) {
    const auto at = request.find("CSeq: ");
    if (at == std::string::npos) return "0";
    return request.substr(at + 6, request.find("\r\n", at) - at - 6);
}

std::string rtsp_ok(const std::string& request, const std::string& headers, const std::string& body) {
    return "RTSP/1.0 200 OK\r\nCSeq: " + cseq_of(request) + "\r\n" + headers +
           (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}

std::string interleaved(int channel, const std::vector<std::uint8_t>& payload) {
    // The size takes 16 bits, high byte first: a payload of 300 bytes gives 0x01, 0x2c.
    std::string out = {'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                       static_cast<char>(payload.size() & 0xff)};
    out.append(payload.begin(), payload.end());
    return out;
}

}  // namespace kavrel::testing
