// HTTP POST of SOAP requests over one reused libcurl easy handle, so a session's
// requests share one keep-alive connection. Bounded in time and reply size.
// Writes one "onvif.http" log record per exchange (URL, operation, status,
// duration; never a request body, which holds the digest and nonce).
// With a login set, a camera's HTTP Digest challenge is answered on the same handle.
// Not thread-safe: one thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavrel::onvif {

struct TransportOptions {
    std::chrono::milliseconds connect_timeout{2000};
    std::chrono::milliseconds total_timeout{4000};
    std::size_t max_reply_bytes = 1024 * 1024;
    // A new TCP connection for every request (to measure what keep-alive saves).
    bool fresh_connection_per_request = false;
    // Set from another thread to end the exchange under way (and every later one) at once,
    // for a caller that no longer wants the answer.
    std::shared_ptr<const std::atomic<bool>> cancel{};
};

struct HttpReply {
    long status = 0;
    std::string body;
};

class HttpTransport {
public:
    explicit HttpTransport(const TransportOptions& options);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const TransportOptions& options() const { return options_; }
    void set_options(const TransportOptions& options) { options_ = options; }

    // For cameras that want HTTP Digest on top of WS-Security: once a camera answers 401 with
    // a Digest challenge, the request is sent again answering it, and so is every later one
    // (curl asks for a fresh challenge each time). Only Digest is offered, never Basic (the
    // password readable on the wire); a camera that does not ask sees nothing of it. An
    // empty user turns it off.
    void set_digest_login(std::string user, std::string password);

    // Throws OnvifError(Transport) with curl's text when no HTTP answer arrives.
    HttpReply post(const std::string& url, const std::string& body, const std::string& content_type,
                   std::string_view operation);

private:
    HttpReply exchange(const std::string& url, const std::string& body, const std::string& content_type,
                       std::string_view operation, bool digest);

    TransportOptions options_;
    std::string user_;
    std::string password_;
    bool digest_asked_ = false;  // the camera has answered with a Digest challenge
    void* curl_;  // CURL*, kept opaque so callers need no curl headers
};

}  // namespace kavrel::onvif
