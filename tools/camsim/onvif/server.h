// The simulated camera's ONVIF half: device, media and PTZ services over HTTP/1.1
// (keep-alive) on ADDRESS:PORT, served by libsoup on a GLib main context, plus
// control paths for tests (README.md):
//   GET /camsim/requests   one line per request: "<line> => <outcome> [conn N]"
//   DELETE /camsim/requests
//   GET /camsim/config     settings as key=value lines;  POST /camsim/config  key=value lines
//   GET /camsim/stats      connections=N, requests=N, position=PAN TILT ZOOM
//
// Joining it to another program takes one call:
//   auto onvif = camsim::onvif::start(config, ptz_model, context);   // before or on the loop's thread
// `context` must be the thread-default main context of the thread that runs it
// (nullptr: the global default context, as a plain g_main_loop_new(nullptr, ...) uses).
// Destroy the returned Server on that thread, or after its loop has stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camera_service.h"
#include "ptz_model.h"
#include "settings.h"

typedef struct _GMainContext GMainContext;

namespace camsim::onvif {

struct ServerConfig {
    std::string address = "127.0.0.1";
    int port = 8899;  // 0: any free port (see Server::port)
    std::vector<int> extra_ports;  // the same services on these ports too (a camera on 80 and 8080)
    Settings settings;
    // Lines "scene.KEY=value" of POST /camsim/config go here (checked only when `dry_run`);
    // returns an error text, empty on success. Unset: such lines are refused as unknown.
    std::function<std::string(std::string_view text, bool dry_run)> scene_settings;
};

class Server {
public:
    virtual ~Server() = default;

    virtual const std::string& address() const = 0;
    virtual int port() const = 0;
    // TCP connections accepted so far.
    virtual std::uint64_t connections() const = 0;

    // The camera's logic: request record and settings, safe from any thread.
    virtual CameraService& camera() = 0;
};

// Throws std::runtime_error when it cannot listen.
std::unique_ptr<Server> start(const ServerConfig& config, PtzModel& model, GMainContext* context);

}  // namespace camsim::onvif
