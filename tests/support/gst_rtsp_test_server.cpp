/*
 * Runs a GStreamer RTSP server on a main context and thread of its own. start() describes the
 * pipeline to a media factory, mounts it at the path and opens the listening socket in the calling
 * thread; the loop thread starts only after that, so a failure to listen is known at once. The
 * destructor has the clients removed on the loop thread, joins it, and releases the server, loop
 * and context last.
 */
#include "gst_rtsp_test_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

namespace kavrel::testing {
namespace {

std::string launch_line(GstRtspTestServer::Codec codec, const std::string& picture) {
    const std::string source = "videotestsrc is-live=true " + picture +
                               " ! video/x-raw,format=I420,width=640,height=360,framerate=25/1 ! ";
    switch (codec) {
    case GstRtspTestServer::Codec::Mjpeg:
        // The RTSP server finds the streams of a pipeline by the names of their payloaders: pay0
        // is the first.
        return "( " + source + "jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26 )";
    case GstRtspTestServer::Codec::H264:
        break;
    }
    // At 25 frames a second, key-int-max=25 gives a key frame at least once a second, and
    // config-interval=-1 repeats the parameter sets with every IDR frame, so a client joining late
    // can start decoding there.
    return "( " + source + "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
}

GstRTSPFilterResult remove_client(GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }

}  // namespace

GstRtspTestServer::GstRtspTestServer(Options options) : options_(std::move(options)) {}

bool GstRtspTestServer::start() {
    gst_init(nullptr, nullptr);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server_, options_.address.c_str());
    gst_rtsp_server_set_service(server_, "554");

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch_line(options_.codec, options_.picture).c_str());
    // A pipeline per client: a shared one is torn down when its last client leaves, and a client
    // arriving meanwhile is refused (503).
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    // RTP over UDP leaves from the server's own loopback address, never from every interface.
    GstRTSPAddressPool* pool = gst_rtsp_address_pool_new();
    // Lowest and highest address are the same, so only the port varies, from 20000 to 29999; a TTL
    // of 0 marks the range as unicast.
    gst_rtsp_address_pool_add_range(pool, options_.address.c_str(), options_.address.c_str(), 20000, 29999, 0);
    gst_rtsp_media_factory_set_address_pool(factory, pool);
    g_object_unref(pool);
    if (options_.transports == Transports::UdpOnly)
        gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_UDP);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    // The mount points take over the reference to the factory, which is why it is not released
    // here as the pool and `mounts` are.
    gst_rtsp_mount_points_add_factory(mounts, options_.path.c_str(), factory);
    g_object_unref(mounts);

    GError* err = nullptr;
    GSource* source = gst_rtsp_server_create_source(server_, nullptr, &err);
    if (!source) {
        error_ = err ? err->message : "cannot listen";
        if (err) g_error_free(err);
        // No thread runs yet in this case, so the destructor skips the idle source and just
        // releases the objects made so far.
        return false;
    }
    g_source_attach(source, context_);
    g_source_unref(source);
    thread_ = std::thread([this] {
        // Makes context_ the default of this thread, so that asynchronous work begun here is
        // dispatched by this loop. The pop has to happen on the same thread.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    return true;
}

std::string GstRtspTestServer::url() const { return "rtsp://admin:x@" + options_.address + ":554" + options_.path; }

GstRtspTestServer::~GstRtspTestServer() {
    if (thread_.joinable()) {
        // Clients go on the server's own thread, then the loop ends.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer self) -> gboolean {
                auto* server = static_cast<GstRtspTestServer*>(self);
                gst_rtsp_server_client_filter(server->server_, remove_client, nullptr);
                // Quitting from a callback means that the loop is already running. A quit called
                // directly by the destructor could come before g_main_loop_run() and be lost, and
                // the join would then wait forever.
                g_main_loop_quit(server->loop_);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(idle, context_);
        g_source_unref(idle);
        thread_.join();
    }
    if (server_) g_object_unref(server_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
}

}  // namespace kavrel::testing
