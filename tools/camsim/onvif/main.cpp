// camsim-onvif: the simulated camera's ONVIF half on its own, for tests and
// manual runs. Runs until SIGINT or SIGTERM.
//   camsim-onvif --address 127.0.0.40 --port 8899 --password secret [--extra-port N]... [--discovery] [--KEY VALUE]...
// KEY is any setting of settings.h with '-' for '_' (--clock-offset 7200,
// --default-speed pantilt, --presets "P1:Gate;-:Unnamed", --fault.GotoPreset "ter:NoToken|gone").
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <exception>
#include <string>

#include "server.h"
#include "ws_discovery_responder.h"

namespace {

// GLib runs this from the main loop and not inside the signal handler, so calling GLib functions
// is allowed. It only stops the loop; main does the teardown after g_main_loop_run returns.
gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Returns the exit status for a bad command line, so main can end with `return usage(...)`. A
// failed start exits with 1 instead.
int usage(const std::string& error) {
    std::fprintf(stderr, "camsim-onvif: %s\nusage: camsim-onvif --address IP --port N --password TEXT [--KEY VALUE]...\n",
                 error.c_str());
    return 2;
}

}  // namespace

// Parses the flags, starts the server and the optional responder, then runs the loop. As an
// example, "--clock-offset 7200" loses its dashes, takes the next argument as value, becomes the
// key clock_offset and goes to apply_setting. A repeated flag overrides the earlier one, except
// --extra-port, which adds a port each time.
int main(int argc, char** argv) {
    camsim::onvif::ServerConfig config;
    bool discovery = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!arg.starts_with("--")) return usage("unexpected argument " + arg);
        if (arg == "--discovery") {  // a switch, without a value
            discovery = true;
            continue;
        }
        arg = arg.substr(2);
        std::string value;
        // Splits at the first '=', so a value may contain more of them. Without one, the next
        // argument is the value even if it starts with "--".
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usage("--" + arg + " needs a value");
        }
        // Only the key is rewritten; dashes in the value stay.
        for (char& c : arg)
            if (c == '-') c = '_';
        if (arg == "address") {
            config.address = value;
        } else if (arg == "port") {
            try {
                config.port = std::stoi(value);
            } catch (const std::exception&) {
                return usage("bad port " + value);
            }
        } else if (arg == "extra_port") {
            try {
                config.extra_ports.push_back(std::stoi(value));
            } catch (const std::exception&) {
                return usage("bad port " + value);
            }
        } else if (std::string error = camsim::onvif::apply_setting(config.settings, arg, value); !error.empty()) {
            return usage(error);
        }
    }

    // Declared before the server, which keeps a reference to it, so it is destroyed later.
    camsim::PtzModel model;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::unique_ptr<camsim::onvif::Server> server;
    try {
        server = camsim::onvif::start(config, model, nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camsim-onvif: %s\n", e.what());
        g_main_loop_unref(loop);
        return 1;
    }
    std::unique_ptr<camsim::onvif::WsDiscoveryResponder> responder;
    if (discovery) {
        try {
            // Needs the started server, since port() holds the real number only then when port 0
            // was asked for.
            responder = std::make_unique<camsim::onvif::WsDiscoveryResponder>(
                server->address(),
                "http://" + server->address() + ":" + std::to_string(server->port()) + "/onvif/device_service");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "camsim-onvif: %s\n", e.what());
            g_main_loop_unref(loop);
            return 1;
        }
    }
    std::printf("camsim-onvif listening on http://%s:%d/onvif/device_service\n", server->address().c_str(),
                server->port());
    // Output to a pipe is buffered, so without the flush a waiting parent process would not see
    // the line. The sockets already listen at this point.
    std::fflush(stdout);
    g_unix_signal_add(SIGINT, quit_loop, loop);
    g_unix_signal_add(SIGTERM, quit_loop, loop);
    g_main_loop_run(loop);
    // The responder goes first, so it no longer announces a server that is being taken down.
    responder.reset();
    server.reset();
    g_main_loop_unref(loop);
    return 0;
}
