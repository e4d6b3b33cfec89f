/*
 * Serves the simulated camera on a GLib context that one background thread runs, so a test can
 * block in a client call while the camera answers. The constructor starts the server on that
 * context before the thread exists; the destructor stops the loop, joins the thread, then frees
 * the server and the context. Work meant for the loop's thread, the quit and the pause, is handed
 * over as idle sources attached to the same context.
 */
#include "camsim_runner.h"

#include <atomic>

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
        // Makes this context the default for GLib calls on this thread, which would otherwise pick
        // the process-wide one.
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
    // Attached by hand, because g_idle_add would use the process-wide default context, which this
    // loop does not run.
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    // After the join the loop's thread is gone, so no callback is in progress while the server is
    // destroyed. The drain below then dispatches what is still ready, without blocking.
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
    struct Pause {
        long ms = 0;
        std::atomic<bool> begun{false};
    };
    // Shared with the source, so the pause stays valid if the wait below gives up before the loop
    // is done with it.
    auto pause = std::make_shared<Pause>();
    pause->ms = static_cast<long>(duration.count());
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) {
            const auto& p = *static_cast<std::shared_ptr<Pause>*>(data);
            p->begun = true;
            g_usleep(static_cast<gulong>(p->ms) * 1000);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Pause>(pause), [](gpointer data) { delete static_cast<std::shared_ptr<Pause>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
    // The loop gets to an idle source only after the requests it already has: a request sent
    // before the pause began would be answered at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pause->begun && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(pause->begun) << "the camera's loop never got to the pause";
}

std::vector<std::string> CamsimRunner::requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_->camera().requests()) out.push_back(r.line + " => " + r.outcome);
    return out;
}

}  // namespace kavrel::onvif::testing
