// The simulated camera's ONVIF logic, free of any HTTP library: one SOAP request
// in, one reply out, every request recorded. Thread-safe: the server thread calls
// handle() while tests read the record and change settings.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http_digest.h"
#include "ptz_model.h"
#include "settings.h"
#include "wsse_check.h"

namespace camsim::onvif {

inline constexpr const char* kDevicePath = "/onvif/device_service";

struct RequestRecord {
    std::string line;     // "ContinuousMove profile=P x=0.5 y=0 zoom=none"
    std::string outcome;  // "ok", or the fault subcode and why, e.g. "ter:NotAuthorized (nonce used before)"
    std::uint64_t connection = 0;
    std::int64_t received_ns = 0;  // CLOCK_MONOTONIC when the request arrived, for latency figures
    std::string request;  // the request body as received
    std::string reply;    // the reply body as sent
    std::string http_auth;  // the scheme of the request's Authorization header ("Digest", "Basic"), empty if none
};

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/soap+xml; charset=utf-8";
    std::string www_authenticate;  // an HTTP Digest challenge to send with a 401
};

// What the HTTP layer saw of a request besides its path, type and body.
struct HttpRequest {
    std::string_view method = "POST";
    std::string_view authorization;  // the Authorization header, empty if none
};

class CameraService {
public:
    CameraService(Settings settings, PtzModel& model, std::string listen_host, int listen_port);

    void set_listen_port(int port);
    Answer handle(std::string_view path, std::string_view content_type, std::string_view body,
                  std::uint64_t connection, const HttpRequest& http = {});

    std::vector<RequestRecord> requests() const;
    void clear_requests();
    Settings settings() const;
    void update(const std::function<void(Settings&)>& change);
    std::string apply_settings_text(std::string_view text);  // error text, empty on success

private:
    struct Call;
    Answer dispatch(Call& call);
    std::string xaddr(const std::string& path) const;
    // The model's motors and lens follow the settings.
    void sync_model_locked();

    mutable std::mutex mutex_;
    Settings settings_;
    PtzModel& model_;
    std::string listen_host_;
    int listen_port_;
    NonceCache nonces_;
    DigestGate digest_{"camsim"};
    std::vector<RequestRecord> records_;
    int next_preset_ = 1;
};

}  // namespace camsim::onvif
