// camsim: a simulated cheap PTZ IP camera for tests and benchmarks. Serves a live H.264 test
// picture (or a pre-encoded clip) over RTSP on one loopback address; see README.md.
#include "clip_encoder.h"
#include "clip_file.h"
#include "clip_frames.h"
#include "frame_pacer.h"
#include "live_frames.h"
#include "options.h"
#include "pipelines.h"
#include "ptz_model.h"
#include "rtsp_server.h"
#include "scene.h"
#include "scene_events.h"
#include "send_log.h"
#include "sound_track.h"
#include "view_renderer.h"
#include "onvif/server.h"
#include "onvif/ws_discovery_responder.h"

#include <glib-unix.h>
#include <gst/gst.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

// --exit-with-parent: a test's camera must not outlive a test that was killed, or it keeps the
// address and port. The kernel sends SIGHUP when the starting thread ends; false if the parent is
// already gone.
bool end_with_parent(long parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0) return false;
    return getppid() == parent;
}

struct ParentWatch {
    GMainLoop* loop;
    long parent;
};

// The signal also comes when only the thread that started us ends; the process itself is gone
// once we have been handed to another parent.
gboolean on_parent_signal(gpointer data) {
    const auto* watch = static_cast<const ParentWatch*>(data);
    if (getppid() != watch->parent) g_main_loop_quit(watch->loop);
    return G_SOURCE_CONTINUE;
}

// Clip mode: encode the clip first if there is none, then load it.
std::optional<camsim::Clip> prepare_clip(const camsim::Options& o) {
    const camsim::ClipInfo wanted{o.width, o.height, o.fps, o.keyint};
    std::string error;
    if (!std::filesystem::exists(o.clip_path)) {
        std::fprintf(stderr, "camsim: encoding a %d s clip into %s ...\n", o.clip_seconds, o.clip_path.c_str());
        if (!camsim::encode_clip(o.clip_path, wanted, o.clip_seconds, &error)) {
            std::fprintf(stderr, "camsim: cannot encode the clip: %s\n", error.c_str());
            return std::nullopt;
        }
    }
    auto clip = camsim::read_clip(o.clip_path, &error);
    if (!clip) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return std::nullopt;
    }
    // Serving a clip of other settings would silently measure something else.
    if (!(clip->info == wanted)) {
        std::fprintf(stderr,
                     "camsim: %s holds %dx%d at %d fps, key frame every %d; asked for %dx%d at %d fps, every %d. "
                     "Delete it or change the options.\n",
                     o.clip_path.c_str(), clip->info.width, clip->info.height, clip->info.fps, clip->info.keyint,
                     o.width, o.height, o.fps, o.keyint);
        return std::nullopt;
    }
    return clip;
}

}  // namespace

int main(int argc, char** argv) {
    const char* env_password = std::getenv("CAMSIM_PASSWORD");
    auto parsed = camsim::parse_options(std::vector<std::string>(argv + 1, argv + argc),
                                        env_password ? std::optional<std::string>(env_password) : std::nullopt);
    if (std::holds_alternative<camsim::HelpRequested>(parsed)) {
        std::fputs(camsim::usage_text().c_str(), stdout);
        return 0;
    }
    if (const auto* usage = std::get_if<camsim::UsageError>(&parsed)) {
        std::fprintf(stderr, "camsim: %s\n%s", usage->message.c_str(), camsim::usage_text().c_str());
        return 2;
    }
    const camsim::Options& opts = std::get<camsim::Options>(parsed);
    // Until the main loop runs, SIGHUP simply ends the program.
    if (opts.exit_with_parent && !end_with_parent(opts.exit_with_parent)) {
        std::fprintf(stderr, "camsim: the process that started it (%ld) is gone\n", opts.exit_with_parent);
        return 1;
    }

    gst_init(nullptr, nullptr);

    // The camera's mechanical position. The ONVIF half moves it; the renderer only reads it.
    camsim::PtzModel ptz;
    ptz.set_slew(opts.slew);
    ptz.set_picture_aspect(static_cast<double>(opts.width) / opts.height);

    // Intruders and lighting jumps, painted over the live view.
    camsim::SceneEvents scene_events;
    for (const std::string& item : opts.scene_settings) {
        const auto eq = item.find('=');
        if (const std::string bad = scene_events.apply(item.substr(0, eq), item.substr(eq + 1)); !bad.empty()) {
            std::fprintf(stderr, "camsim: --scene: %s\n", bad.c_str());
            return 2;
        }
    }

    std::unique_ptr<camsim::Scene> scene;
    std::unique_ptr<camsim::ViewRenderer> renderer;
    std::unique_ptr<camsim::FrameSource> frames;
    std::string launch;
    if (opts.clip_path.empty()) {
        scene = std::make_unique<camsim::Scene>(camsim::Scene::for_view(opts.width, opts.height));
        renderer = std::make_unique<camsim::ViewRenderer>(*scene, opts.width, opts.height, opts.fps);
        renderer->set_restless(opts.restless);
        auto live = std::make_unique<camsim::LiveFrames>(ptz, *renderer, opts.fps);
        live->set_scene_events(&scene_events);
        frames = std::move(live);
        launch = camsim::live_pipeline(opts.keyint, camsim::kBitrateKbps);
    } else {
        auto clip = prepare_clip(opts);
        if (!clip) return 1;
        frames = std::make_unique<camsim::ClipFrames>(std::move(*clip));
        launch = camsim::clip_pipeline();
    }

    std::shared_ptr<camsim::SendLog> send_log;
    if (!opts.send_log_path.empty()) {
        std::string error;
        send_log = camsim::SendLog::create(opts.send_log_path, &error);
        if (!send_log) {
            std::fprintf(stderr, "camsim: %s\n", error.c_str());
            return 1;
        }
        send_log->set_mark([&scene_events](uint32_t n) { return scene_events.marked(n); });
    }

    // The microphone: its sound rides with the pictures the pacer makes.
    std::unique_ptr<camsim::SoundedFrames> sounded;
    if (const auto codec = camsim::sound_codec_named(opts.audio)) {
        sounded = std::make_unique<camsim::SoundedFrames>(*frames, *codec, opts.fps, send_log);
        launch = camsim::with_sound_branch(launch, *codec);
    }
    camsim::FrameSource& served = sounded ? static_cast<camsim::FrameSource&>(*sounded) : *frames;

    camsim::FramePacer pacer(served, opts.fps);
    camsim::RtspServer server({opts.address, opts.rtsp_port, *camsim::mount_path_for_family(opts.family),
                               opts.password, launch},
                              served, pacer, send_log);
    std::string error;
    if (!server.listen(&error)) {
        std::fprintf(stderr, "camsim: cannot listen on %s:%u: %s\n", opts.address.c_str(),
                     static_cast<unsigned>(opts.rtsp_port), error.c_str());
        return 1;
    }
    pacer.start();

    // The ONVIF half moves the same position model the picture is rendered from.
    std::unique_ptr<camsim::onvif::Server> onvif;
    if (opts.onvif_port != 0) {
        camsim::onvif::ServerConfig config;
        config.address = opts.address;
        config.port = opts.onvif_port > 0 ? opts.onvif_port : *camsim::onvif_port_for_family(opts.family);
        config.settings.password = opts.password;
        config.scene_settings = [&scene_events](std::string_view text, bool dry_run) {
            return scene_events.apply_text(text, dry_run);
        };
        for (const std::string& item : opts.onvif_settings) {
            const auto eq = item.find('=');
            const std::string bad = camsim::onvif::apply_setting(config.settings, item.substr(0, eq), item.substr(eq + 1));
            if (!bad.empty()) {
                std::fprintf(stderr, "camsim: --onvif %s: %s\n", item.substr(0, eq).c_str(), bad.c_str());
                return 2;
            }
        }
        try {
            onvif = camsim::onvif::start(config, ptz, nullptr);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "camsim: cannot serve ONVIF on %s:%d: %s\n", opts.address.c_str(), config.port,
                         e.what());
            return 1;
        }
    }

    // WS-Discovery: a Probe on the interface of the camera's address is answered with its device service.
    std::unique_ptr<camsim::onvif::WsDiscoveryResponder> discovery;
    if (onvif && opts.discovery) {
        try {
            discovery = std::make_unique<camsim::onvif::WsDiscoveryResponder>(
                onvif->address(), "http://" + onvif->address() + ":" + std::to_string(onvif->port()) +
                                      "/onvif/device_service");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "camsim: %s\n", e.what());
            return 1;
        }
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit_loop, loop);
    g_unix_signal_add(SIGINT, quit_loop, loop);
    ParentWatch parent_watch{loop, opts.exit_with_parent};
    if (opts.exit_with_parent) g_unix_signal_add(SIGHUP, on_parent_signal, &parent_watch);

    if (onvif)
        std::printf("camsim: onvif http://%s:%d/onvif/device_service\n", onvif->address().c_str(), onvif->port());
    if (discovery) std::printf("camsim: answers WS-Discovery on %s\n", opts.address.c_str());
    std::printf("camsim: ready %s\n", server.masked_url().c_str());
    std::fflush(stdout);
    g_main_loop_run(loop);

    discovery.reset();
    onvif.reset();
    pacer.stop();
    server.shutdown();
    g_main_loop_unref(loop);
    return 0;
}
