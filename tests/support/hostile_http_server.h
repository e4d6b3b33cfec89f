// An HTTP server on a loopback address that answers every request the same way, well or
// badly: a given status, content type and body, or silence, a reply cut off, a drip, an
// endless body. For clients that must end every exchange with a readable error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace kavrel::testing {

struct HostileReply {
    enum class Mode {
        Whole,          // status line, headers and the whole body
        Silent,         // reads the request, never answers
        CloseMidReply,  // headers announce the body, half of it is sent, then the connection closes
        Drip,           // the whole reply, one byte every `drip_interval`
        Endless,        // a chunked body that never ends
    };
    int status = 200;
    std::string content_type = "application/soap+xml; charset=utf-8";
    std::string body{};
    Mode mode = Mode::Whole;
    std::chrono::milliseconds drip_interval{100};
};

class HostileHttpServer {
public:
    // Listens on address:port (port 0: any free port) once start() succeeds.
    HostileHttpServer(std::string address, int port, HostileReply reply);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    bool start();
    // Ends at once, also in the middle of a silent, dripping or endless reply.
    void stop();
    int port() const { return port_; }
    int requests() const { return requests_.load(); }

private:
    void serve();
    void answer(int connection);
    bool send_all(int connection, const std::string& bytes);

    std::string address_;
    int port_;
    HostileReply reply_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace kavrel::testing
