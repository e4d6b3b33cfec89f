// The RTSP side of the camera: one shared media at the family's mount path, bound to one
// address, user "admin" with the given password (Basic and Digest), fed by the frame pacer.
// Once built, the pipeline stays until shutdown, as a camera's encoder does; the pacer makes
// frames only while a client has a session, and every PLAY starts at a key frame.
#pragma once

#include "frame_pacer.h"
#include "frame_source.h"
#include "send_log.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camsim {

struct RtspServerConfig {
    std::string address;
    uint16_t port = 554;
    std::string mount_path;        // e.g. "/11"
    std::string password;          // of user "admin"
    std::string launch;            // media pipeline, see pipelines.h
};

class RtspServer {
public:
    // `source`, `pacer` and `send_log` (may be null) must outlive the server.
    RtspServer(RtspServerConfig config, FrameSource& source, FramePacer& pacer, std::shared_ptr<SendLog> send_log);
    ~RtspServer();  // shuts down
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Binds and starts serving on the default main context; false and the reason in *error when
    // the address cannot be bound.
    bool listen(std::string* error);

    // Closes every client and stops every pipeline; serving ends.
    void shutdown();

    // "rtsp://admin:***@ADDRESS:PORT/PATH": the password masked.
    std::string masked_url() const;

private:
    static void on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer self);
    static void on_media_prepared(GstRTSPMedia* media, gpointer self);
    static void on_client_connected(GstRTSPServer*, GstRTSPClient* client, gpointer self);
    static void on_new_session(GstRTSPClient*, GstRTSPSession*, gpointer self);
    static void on_play_request(GstRTSPClient*, GstRTSPContext*, gpointer self);
    static void on_client_gone(gpointer self);  // "closed" and "session-removed"
    void update_viewed();
    static void on_media_unprepared(GstRTSPMedia* media, gpointer self);
    static gboolean on_session_cleanup(gpointer self);
    void forget_media(GstRTSPMedia* media);

    RtspServerConfig config_;
    FrameSource& source_;
    FramePacer& pacer_;
    std::shared_ptr<SendLog> send_log_;

    GstRTSPServer* server_ = nullptr;
    guint listen_source_ = 0;
    guint cleanup_source_ = 0;

    std::mutex media_mutex_;
    std::vector<GstRTSPMedia*> media_;  // prepared media, one reference each
};

}  // namespace camsim
