// Runs the simulated camera's ONVIF server in this process on a loopback address,
// with its GLib main loop on a thread of its own. Stops at destruction.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ptz_model.h"
#include "server.h"

typedef struct _GMainLoop GMainLoop;

namespace kavrel::onvif::testing {

class CamsimRunner {
public:
    // port 0: any free port. extra_ports: the same camera answers there too.
    CamsimRunner(std::string address, camsim::onvif::Settings settings, int port = 0,
                 std::vector<int> extra_ports = {});
    ~CamsimRunner();
    CamsimRunner(const CamsimRunner&) = delete;
    CamsimRunner& operator=(const CamsimRunner&) = delete;

    const std::string& address() const { return server_->address(); }
    int port() const { return server_->port(); }
    std::uint64_t connections() const { return server_->connections(); }
    camsim::onvif::CameraService& camera() { return server_->camera(); }
    camsim::PtzModel& model() { return model_; }
    // Changes settings as /camsim/config would; fails the test on a bad line.
    void configure(const std::string& lines);

    // Holds the camera's loop for `duration` from the moment the loop gets to it, waiting here
    // only until it has: connections are still taken, answers come late.
    void stall(std::chrono::milliseconds duration);

    // "line => outcome" per request, oldest first.
    std::vector<std::string> requests() const;

private:
    camsim::PtzModel model_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::unique_ptr<camsim::onvif::Server> server_;
    std::thread thread_;
};

}  // namespace kavrel::onvif::testing
