#include "rtsp_server.h"

#include "frame_stamps.h"

#include <algorithm>
#include <utility>

namespace camsim {
namespace {

constexpr const char* kUser = "admin";
constexpr const char* kRole = "user";
constexpr guint kSessionCleanupSeconds = 2;

GstRTSPAuth* make_auth(const std::string& password) {
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
    gchar* basic = gst_rtsp_auth_make_basic(kUser, password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
#if GST_CHECK_VERSION(1, 16, 0)
    gst_rtsp_auth_add_digest(auth, kUser, password.c_str(), token);
    gst_rtsp_auth_set_supported_methods(auth, static_cast<GstRTSPAuthMethod>(GST_RTSP_AUTH_BASIC | GST_RTSP_AUTH_DIGEST));
#endif
    gst_rtsp_token_unref(token);
    return auth;
}

GstRTSPFilterResult remove_client(GstRTSPServer*, GstRTSPClient* client, gpointer server) {
    g_signal_handlers_disconnect_by_data(client, server);
    return GST_RTSP_FILTER_REMOVE;
}

}  // namespace

RtspServer::RtspServer(RtspServerConfig config, FrameSource& source, FramePacer& pacer,
                       std::shared_ptr<SendLog> send_log)
    : config_(std::move(config)), source_(source), pacer_(pacer), send_log_(std::move(send_log)) {}

RtspServer::~RtspServer() { shutdown(); }

bool RtspServer::listen(std::string* error) {
    server_ = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server_, config_.address.c_str());
    gst_rtsp_server_set_service(server_, std::to_string(config_.port).c_str());

    GstRTSPAuth* auth = make_auth(config_.password);
    gst_rtsp_server_set_auth(server_, auth);
    g_object_unref(auth);

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, config_.launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_add_role(factory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), this);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    gst_rtsp_mount_points_add_factory(mounts, config_.mount_path.c_str(), factory);  // takes the factory
    g_object_unref(mounts);

    g_signal_connect(server_, "client-connected", G_CALLBACK(on_client_connected), this);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
    g_signal_connect_swapped(pool, "session-removed", G_CALLBACK(on_client_gone), this);
    g_object_unref(pool);

    // create_source binds and listens, and unlike attach() it says why it could not.
    GError* err = nullptr;
    GSource* source = gst_rtsp_server_create_source(server_, nullptr, &err);
    if (!source) {
        if (error) *error = err ? err->message : "cannot listen";
        if (err) g_error_free(err);
        return false;
    }
    listen_source_ = g_source_attach(source, nullptr);
    g_source_unref(source);
    cleanup_source_ = g_timeout_add_seconds(kSessionCleanupSeconds, on_session_cleanup, this);
    return true;
}

std::string RtspServer::masked_url() const {
    return "rtsp://admin:***@" + config_.address + ":" + std::to_string(config_.port) + config_.mount_path;
}

void RtspServer::on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self_ptr) {
    auto* self = static_cast<RtspServer*>(self_ptr);
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    GstElement* payloader = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "pay0");
    if (appsrc) {
        GstCaps* caps = self->source_.caps();
        g_object_set(appsrc, "caps", caps, nullptr);
        gst_caps_unref(caps);
        stamp_frames_when_taken(appsrc);  // before the send log, which reads the stamps
        if (payloader && self->send_log_) log_frames_sent(appsrc, payloader, self->send_log_);
        self->pacer_.attach(appsrc);
        // The media keeps its element (and so the appsrc) alive until it is gone.
        g_object_set_data(G_OBJECT(media), "camsim-appsrc", appsrc);
        gst_object_unref(appsrc);
    }
    if (payloader) gst_object_unref(payloader);
    self->source_.configure(bin);
    gst_object_unref(bin);
    {
        std::lock_guard lock(self->media_mutex_);
        self->media_.push_back(GST_RTSP_MEDIA(g_object_ref(media)));
    }
    g_signal_connect(media, "prepared", G_CALLBACK(on_media_prepared), self);
    g_signal_connect(media, "unprepared", G_CALLBACK(on_media_unprepared), self);
}

// The server unprepares a shared media when its last client goes, and a client that asks for it
// while that is under way gets "503 Service Unavailable". A camera does not do that, so the media
// holds one preparation of its own until shutdown: clients come and go, the pipeline stays.
void RtspServer::on_media_prepared(GstRTSPMedia* media, gpointer) {
    if (g_object_get_data(G_OBJECT(media), "camsim-held")) return;
    g_object_set_data(G_OBJECT(media), "camsim-held", GINT_TO_POINTER(1));
    gst_rtsp_media_prepare(media, nullptr);  // already prepared: only counts one more user
}

void RtspServer::on_client_connected(GstRTSPServer*, GstRTSPClient* client, gpointer self) {
    g_signal_connect(client, "new-session", G_CALLBACK(on_new_session), self);
    g_signal_connect(client, "play-request", G_CALLBACK(on_play_request), self);
    g_signal_connect_swapped(client, "closed", G_CALLBACK(on_client_gone), self);
}

void RtspServer::on_new_session(GstRTSPClient*, GstRTSPSession*, gpointer self) {
    static_cast<RtspServer*>(self)->pacer_.set_viewed(true);
}

// A client joining a running stream would otherwise wait up to a whole key-frame interval.
void RtspServer::on_play_request(GstRTSPClient*, GstRTSPContext*, gpointer self) {
    static_cast<RtspServer*>(self)->pacer_.request_key_frame();
}

void RtspServer::on_client_gone(gpointer self) { static_cast<RtspServer*>(self)->update_viewed(); }

// Sessions are the clients that set up the stream; with none, nobody can receive a frame.
void RtspServer::update_viewed() {
    if (!server_) return;
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
    const guint sessions = gst_rtsp_session_pool_get_n_sessions(pool);
    g_object_unref(pool);
    if (sessions == 0) pacer_.set_viewed(false);
}

void RtspServer::on_media_unprepared(GstRTSPMedia* media, gpointer self_ptr) {
    auto* self = static_cast<RtspServer*>(self_ptr);
    if (auto* appsrc = static_cast<GstElement*>(g_object_get_data(G_OBJECT(media), "camsim-appsrc")))
        self->pacer_.detach(appsrc);
    if (GstElement* bin = gst_rtsp_media_get_element(media)) {
        self->source_.unconfigure(bin);
        gst_object_unref(bin);
    }
    self->forget_media(media);
}

void RtspServer::forget_media(GstRTSPMedia* media) {
    GstRTSPMedia* found = nullptr;
    {
        std::lock_guard lock(media_mutex_);
        auto it = std::find(media_.begin(), media_.end(), media);
        if (it != media_.end()) {
            found = *it;
            media_.erase(it);
        }
    }
    if (found) g_object_unref(found);
}

gboolean RtspServer::on_session_cleanup(gpointer self_ptr) {
    auto* self = static_cast<RtspServer*>(self_ptr);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(self->server_);
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
    return G_SOURCE_CONTINUE;
}

void RtspServer::shutdown() {
    if (!server_) return;
    g_signal_handlers_disconnect_by_data(server_, this);
    if (cleanup_source_) g_source_remove(cleanup_source_);
    if (listen_source_) g_source_remove(listen_source_);
    cleanup_source_ = listen_source_ = 0;
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
    g_signal_handlers_disconnect_by_data(pool, this);
    g_object_unref(pool);
    gst_rtsp_server_client_filter(server_, remove_client, this);

    // Stop the pipelines here and now, so no streaming thread outlives the objects it uses.
    std::vector<GstRTSPMedia*> media;
    {
        std::lock_guard lock(media_mutex_);
        media.swap(media_);
    }
    for (GstRTSPMedia* m : media) {
        g_signal_handlers_disconnect_by_data(m, this);
        if (auto* appsrc = static_cast<GstElement*>(g_object_get_data(G_OBJECT(m), "camsim-appsrc")))
            pacer_.detach(appsrc);
        if (GstElement* bin = gst_rtsp_media_get_element(m)) {
            source_.unconfigure(bin);
            gst_object_unref(bin);
        }
        // Ours and any client's preparations: unprepare until it really stops.
        for (int i = 0; i < 64 && gst_rtsp_media_get_status(m) != GST_RTSP_MEDIA_STATUS_UNPREPARED; ++i)
            gst_rtsp_media_unprepare(m);
        g_object_unref(m);
    }
    g_object_unref(server_);
    server_ = nullptr;
}

}  // namespace camsim
