// A server on 127.0.x.y:554 that plays a camera's RTSP dialogue as a test scripts it: every
// request is recorded and answered by `answer`; once a PLAY has been answered 200 on a
// connection, `stream` is asked every 40 ms for bytes to send on it (interleaved packets).
// Either may close the connection. One connection at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavrel::testing {

struct ScriptedReply {
    std::string bytes;
    bool close = false;  // close the connection after the bytes
    ScriptedReply() = default;
    // "" closes the connection.
    ScriptedReply(std::string text) : bytes(std::move(text)), close(bytes.empty()) {}  // NOLINT: implicit
    ScriptedReply(std::string text, bool close_after) : bytes(std::move(text)), close(close_after) {}
};

class ScriptedRtspServer {
public:
    using Answer = std::function<ScriptedReply(const std::string& method, const std::string& request)>;
    using Stream = std::function<ScriptedReply()>;
    ScriptedRtspServer(const char* address, Answer answer, Stream stream = {});
    ~ScriptedRtspServer();
    ScriptedRtspServer(const ScriptedRtspServer&) = delete;
    ScriptedRtspServer& operator=(const ScriptedRtspServer&) = delete;

    bool bound() const { return bound_; }
    std::vector<std::string> requests();
    // Requests with the number of the connection (from 1) they came on.
    std::vector<std::pair<int, std::string>> requests_by_connection();
    int connections();

private:
    void serve();
    void talk(int client, int connection);

    Answer answer_;
    Stream stream_;
    int listener_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> requests_;
    int connections_ = 0;
    std::thread thread_;
};

// The CSeq of a request, and "RTSP/1.0 200 OK" with it, the headers and a body.
std::string cseq_of(const std::string& request);
std::string rtsp_ok(const std::string& request, const std::string& headers = "", const std::string& body = "");
// "$", channel, size, payload.
std::string interleaved(int channel, const std::vector<std::uint8_t>& payload);

}  // namespace kavrel::testing
