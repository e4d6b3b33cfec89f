#include "camsim_runner.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace kavrel::onvif::testing {

CamsimRunner::CamsimRunner(std::string address, camsim::onvif::Settings settings, int port,
                           std::vector<int> extra_ports)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    camsim::onvif::ServerConfig config;
    config.address = std::move(address);
    config.port = port;
    config.extra_ports = std::move(extra_ports);
    config.settings = std::move(settings);
    server_ = camsim::onvif::start(config, model_, context_);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

CamsimRunner::~CamsimRunner() {
    // Quit from inside the loop so a quit cannot come before the loop starts.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_,
        nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    server_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void CamsimRunner::configure(const std::string& lines) {
    const std::string error = camera().apply_settings_text(lines);
    ASSERT_EQ(error, "") << lines;
}

void CamsimRunner::stall(std::chrono::milliseconds duration) {
    GSource* pause = g_idle_source_new();
    g_source_set_callback(
        pause,
        [](gpointer ms) {
            g_usleep(static_cast<gulong>(*static_cast<long*>(ms)) * 1000);
            return G_SOURCE_REMOVE;
        },
        new long(static_cast<long>(duration.count())), [](gpointer ms) { delete static_cast<long*>(ms); });
    g_source_attach(pause, context_);
    g_source_unref(pause);
}

std::vector<std::string> CamsimRunner::requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_->camera().requests()) out.push_back(r.line + " => " + r.outcome);
    return out;
}

}  // namespace kavrel::onvif::testing
