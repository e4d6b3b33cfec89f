#include "video/gst_frame_source.h"

#include "sound/gst_sound_branch.h"
#include "sound/sound_feed.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace kavrel {
namespace {

constexpr GstClockTime kPullSlice = 100 * GST_MSECOND;
constexpr char kRefusesTcp[] = "kamera nie przyjmuje RTP przez TCP";

void ensure_gstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// A decoded picture kept mapped, with its sample, for as long as a Frame holds it: the
// decoder's buffer goes back to its pool (which grows as needed) only then, and nothing is
// copied out of it.
struct MappedSample {
    GstSample* sample = nullptr;
    GstVideoFrame frame{};
    bool mapped = false;
    MappedSample(const MappedSample&) = delete;
    MappedSample& operator=(const MappedSample&) = delete;
    explicit MappedSample(GstSample* s) : sample(gst_sample_ref(s)) {}
    ~MappedSample() {
        if (mapped) gst_video_frame_unmap(&frame);
        gst_sample_unref(sample);
    }
};

// The reader reads every plane through its own stride and offset (the video meta), so the
// decoder may hand out its own padded pictures instead of copying each into a plain buffer.
// It does so only when the sink also proposes a pool, as a video sink would; appsink answers
// neither, so the allocation query is answered here. No limit on the pool's size: frames
// waiting in the queue hold their buffers, and the decoder must never wait for one.
GstPadProbeReturn accept_video_meta(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video;
    if (!caps || !gst_video_info_from_caps(&video, caps)) return GST_PAD_PROBE_OK;
    gst_query_add_allocation_pool(query, nullptr, static_cast<guint>(GST_VIDEO_INFO_SIZE(&video)), 0, 0);
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_PAD_PROBE_HANDLED;
}

bool sample_to_frame(GstSample* sample, Frame& out) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return false;
    auto mapped = std::make_shared<MappedSample>(sample);
    GstVideoFrame& frame = mapped->frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return false;
    mapped->mapped = true;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGR) {
        const cv::Mat view(height, width, CV_8UC3, GST_VIDEO_FRAME_PLANE_DATA(&frame, 0),
                           static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)));
        out = Frame::from_bgr(view.clone());
        return true;
    }
    if (GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_I420 && width % 2 == 0 && height % 2 == 0) {
        Frame::I420Planes planes;
        planes.y = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        planes.u = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1));
        planes.v = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2));
        planes.y_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        planes.u_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1);
        planes.v_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2);
        // JPEG cameras, and H.264/H.265 with the full-range flag when GStreamer decodes.
        planes.full_range = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
        out = Frame::from_i420_planes(std::move(mapped), planes, width, height);
        return true;
    }
    return false;
}

GstFlowReturn on_new_sample(GstAppSink*, gpointer source) {
    static_cast<GstFrameSource*>(source)->take_sample_from_sink();
    return GST_FLOW_OK;
}


void on_decoded_pad(GstElement*, GstPad* pad, gpointer source) {
    static_cast<GstFrameSource*>(source)->link_decoded_pad(pad);
}

bool is_raw_video(const GstCaps* caps) {
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return name && std::string_view(name) == "video/x-raw";
}

// What a pipeline error means for the operator. rtspsrc says "connection refused" only in its
// debug text (GLib's wording, English under the C locale).
StreamProblem problem_of(const GError* error, const char* debug) {
    const std::string_view detail(debug ? debug : "");
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return StreamProblem::WrongPassword;
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return StreamProblem::StreamNotFound;
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return detail.find("refused") != std::string_view::npos ? StreamProblem::ConnectionRefused
                                                                     : StreamProblem::NoAnswer;
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_WRITE:
            return StreamProblem::ConnectionLost;
        default:
            return StreamProblem::Other;
        }
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return StreamProblem::UnsupportedVideo;
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_NOT_IMPLEMENTED:
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            return StreamProblem::UnsupportedVideo;
        default:
            return StreamProblem::Other;
        }
    }
    return StreamProblem::Other;
}

// rtspsrc allowed only TCP, and the camera took none of the streams over it (461 Unsupported
// Transport, or another transport in its answer).
bool refuses_tcp(const GstMessage* message, const GError* error) {
    const char* from = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : nullptr;
    return from && std::string_view(from) == "src" && error->domain == GST_STREAM_ERROR &&
           error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND;
}

// rtspsrc reports a refused connection as a "Generic error", like one that timed out: asks the
// camera's RTSP port once more, in slices so that a stop is noticed within 100 ms.
bool connection_refused(const std::string& url, const std::atomic<bool>& running) {
    GSocketConnectable* camera = g_network_address_parse_uri(url.c_str(), 554, nullptr);
    if (!camera) return false;
    GSocketAddressEnumerator* addresses = g_socket_connectable_enumerate(camera);
    GSocketAddress* address = g_socket_address_enumerator_next(addresses, nullptr, nullptr);
    bool refused = false;
    if (address) {
        GSocket* socket = g_socket_new(g_socket_address_get_family(address), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr);
        if (socket) {
            g_socket_set_blocking(socket, FALSE);
            GError* error = nullptr;
            if (!g_socket_connect(socket, address, nullptr, &error) && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PENDING)) {
                g_clear_error(&error);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (running && std::chrono::steady_clock::now() < deadline &&
                       !g_socket_condition_timed_wait(socket, G_IO_OUT, 100000, nullptr, nullptr)) {
                }
                g_socket_check_connect_result(socket, &error);
            }
            refused = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
            g_clear_error(&error);
            g_object_unref(socket);
        }
        g_object_unref(address);
    }
    g_object_unref(addresses);
    g_object_unref(camera);
    return refused;
}

// Once, not at every reconnect of the same camera.
void tell_once(const std::string& line) {
    static std::mutex mutex;
    static std::string last;
    const std::lock_guard lock(mutex);
    if (line == last) return;
    last = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

GstFrameSource::GstFrameSource(const std::string& rtsp_url, const CaptureSettings& settings, RtpTransport transport)
    : url_(rtsp_url), settings_(settings), transport_(transport) {
    ensure_gstreamer();
    start_pipeline();
}

void GstFrameSource::start_pipeline() {
    GError* parse_error = nullptr;
    pipeline_ = gst_parse_launch(gstreamer_pipeline_description(settings_).c_str(), &parse_error);
    if (!pipeline_ || parse_error) {
        std::string message = parse_error ? parse_error->message : "nie można zbudować potoku GStreamer";
        if (parse_error) g_error_free(parse_error);
        if (pipeline_) gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        throw std::runtime_error(message);
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    g_object_set(source, "location", url_.c_str(), "tcp-timeout",
                 static_cast<guint64>(settings_.read_timeout.count()) * 1000, nullptr);
    if (transport_ == RtpTransport::Udp) {
        gst_util_set_object_arg(G_OBJECT(source), "protocols", "udp");
        // With nothing else to try, rtspsrc gives up after this; the read time-out decides first.
        g_object_set(source, "timeout", static_cast<guint64>(settings_.open_timeout.count()) * 2000, nullptr);
    }
    if (settings_.sound) sound_ = std::make_unique<GstSoundBranch>(pipeline_, source, settings_.sound);
    gst_object_unref(source);
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    if (!settings_.decode_in_gstreamer) {
        // Whole access units, in the stream format the depayloader chooses (length-prefixed
        // with the parameter sets in the caps, or byte stream), or decoded I420 pictures.
        GstCaps* accepted = gst_caps_from_string(
            "video/x-h264, alignment=(string)au; video/x-h265, alignment=(string)au; video/x-raw, format=(string)I420");
        g_object_set(sink_, "caps", accepted, nullptr);
        gst_caps_unref(accepted);
        GstElement* decode = gst_bin_get_by_name(GST_BIN(pipeline_), "decode");
        g_signal_connect(decode, "pad-added", G_CALLBACK(on_decoded_pad), this);
        gst_object_unref(decode);
    }
    GstPad* sink_pad = gst_element_get_static_pad(sink_, "sink");
    gst_pad_add_probe(sink_pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, accept_video_meta, nullptr, nullptr);
    gst_object_unref(sink_pad);
    // Each picture is taken on the thread that decoded it, where it is still in the cache:
    // scaling it there for the screen reads it from the cache instead of from memory.
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = on_new_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
    bus_ = gst_element_get_bus(pipeline_);
    last_frame_ = std::chrono::steady_clock::now();
    // Returns at once for a live source; connecting goes on in rtspsrc's own thread.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void GstFrameSource::stop_pipeline() {
    // Ends the decoding thread, and with it the callbacks, before the queue goes.
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    sound_.reset();
    if (bus_) gst_object_unref(bus_);
    gst_caps_replace(&decoder_caps_, nullptr);
    if (sink_) gst_object_unref(sink_);
    if (pipeline_) gst_object_unref(pipeline_);
    bus_ = nullptr;
    sink_ = nullptr;
    pipeline_ = nullptr;
}

GstFrameSource::~GstFrameSource() { stop_pipeline(); }

void GstFrameSource::link_decoded_pad(GstPad* pad) {
    GstPad* sink_pad = gst_element_get_static_pad(sink_, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    if (!gst_pad_is_linked(sink_pad)) {
        stream_exposed_ = true;
        if (is_raw_video(caps)) {
            // Passes I420 through untouched; converts a camera's 4:2:2 JPEG, say.
            GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
            if (convert && gst_bin_add(GST_BIN(pipeline_), convert)) {
                gst_element_link(convert, sink_);
                gst_element_sync_state_with_parent(convert);
                GstPad* convert_sink = gst_element_get_static_pad(convert, "sink");
                gst_pad_link(pad, convert_sink);
                gst_object_unref(convert_sink);
            }
        } else {
            gst_pad_link(pad, sink_pad);  // access units; anything else is refused by the sink's caps
        }
    }
    if (caps) gst_caps_unref(caps);
    gst_object_unref(sink_pad);
}

bool GstFrameSource::bus_reports_end(std::string& error) {
    GstMessage* message =
        gst_bus_pop_filtered(bus_, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (!message) return false;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* gerror = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &gerror, &debug);
        error = gerror ? gerror->message : "błąd potoku";
        problem_ = gerror ? problem_of(gerror, debug) : StreamProblem::Other;
        if (gerror && transport_ == RtpTransport::Tcp && refuses_tcp(message, gerror)) error = kRefusesTcp;
        if (gerror) g_error_free(gerror);
        g_free(debug);
    } else {
        error = "koniec strumienia";
        problem_ = StreamProblem::ConnectionLost;
    }
    gst_message_unref(message);
    return true;
}

bool GstFrameSource::switch_to_udp() {
    tell_once("Live view: the camera refuses RTP over TCP; read through GStreamer over UDP");
    stop_pipeline();
    decoder_.reset();
    decoder_codec_data_.clear();
    {
        const std::lock_guard lock(mutex_);
        waiting_.clear();
        unsupported_format_ = false;
    }
    stream_exposed_ = false;
    transport_ = RtpTransport::Udp;
    try {
        start_pipeline();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void GstFrameSource::take_sample_from_sink() {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    if (!sample) return;
    bool ok = true;
    if (settings_.decode_in_gstreamer || is_raw_video(gst_sample_get_caps(sample))) {
        Frame frame;
        ok = sample_to_frame(sample, frame);
        if (ok && sound_) sound_->picture(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
        if (ok) queue(std::move(frame));
    } else {
        ok = decode_unit(sample);
    }
    gst_sample_unref(sample);
    if (!ok) {
        {
            const std::lock_guard lock(mutex_);
            unsupported_format_ = true;
        }
        arrived_.notify_one();
    }
}

bool GstFrameSource::decode_unit(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!caps || gst_caps_is_empty(caps)) return false;
    if (caps != decoder_caps_) {
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        const char* name = gst_structure_get_name(structure);
        const std::string_view codec(name ? name : "");
        if (codec != "video/x-h264" && codec != "video/x-h265") return false;
        const auto wanted = codec == "video/x-h265" ? AccessUnitDecoder::Codec::H265 : AccessUnitDecoder::Codec::H264;
        std::vector<std::uint8_t> codec_data;
        const GValue* value = gst_structure_get_value(structure, "codec_data");
        if (value && G_VALUE_HOLDS(value, GST_TYPE_BUFFER)) {
            GstBuffer* data = gst_value_get_buffer(value);
            codec_data.resize(gst_buffer_get_size(data));
            gst_buffer_extract(data, 0, codec_data.data(), codec_data.size());
        }
        // A new decoder only for another codec or other parameter sets; within one stream
        // format the decoder follows in-band changes itself.
        if (!decoder_ || decoder_codec_ != wanted || decoder_codec_data_ != codec_data) {
            try {
                decoder_ = std::make_unique<AccessUnitDecoder>(wanted, codec_data);
            } catch (const std::exception&) {
                return false;
            }
            decoder_codec_ = wanted;
            decoder_codec_data_ = std::move(codec_data);
        }
        gst_caps_replace(&decoder_caps_, caps);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return true;
    decoder_->decode(map.data, map.size, [this, buffer](Frame frame) {
        if (sound_) sound_->picture(GST_BUFFER_PTS(buffer));
        queue(std::move(frame));
    });
    gst_buffer_unmap(buffer, &map);
    return true;
}

void GstFrameSource::queue(Frame frame) {
    add_screen_copy(frame, settings_);  // still on the decoding thread
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.size() == kWaiting) waiting_.pop_front();
        waiting_.push_back(std::move(frame));
    }
    arrived_.notify_one();
}

bool GstFrameSource::read(Frame& frame, std::string& error, const std::atomic<bool>& running) {
    const auto limit = got_first_frame_ ? settings_.read_timeout : settings_.open_timeout;
    while (running) {
        bool got = false;
        bool unsupported = false;
        {
            std::unique_lock lock(mutex_);
            arrived_.wait_for(lock, std::chrono::nanoseconds(kPullSlice),
                              [this] { return !waiting_.empty() || unsupported_format_; });
            if (!waiting_.empty()) {
                frame = std::move(waiting_.front());
                waiting_.pop_front();
                got = true;
            } else {
                unsupported = unsupported_format_;
            }
        }
        if (unsupported) {
            error = "nieobsługiwany format obrazu";
            problem_ = StreamProblem::UnsupportedVideo;
            return false;
        }
        if (got) {
            got_first_frame_ = true;
            last_frame_ = std::chrono::steady_clock::now();
            return true;
        }
        if (bus_reports_end(error)) {
            if (problem_ == StreamProblem::NoAnswer && connection_refused(url_, running))
                problem_ = StreamProblem::ConnectionRefused;
            if (error != kRefusesTcp) return false;
            if (!switch_to_udp()) return false;
            continue;
        }
        if (gst_app_sink_is_eos(GST_APP_SINK(sink_))) {
            error = "koniec strumienia";
            problem_ = StreamProblem::ConnectionLost;
            return false;
        }
        if (std::chrono::steady_clock::now() - last_frame_ > limit) {
            error = got_first_frame_ ? "kamera przestała przysyłać obraz" : "nie można otworzyć strumienia";
            problem_ = got_first_frame_ || stream_exposed_ ? StreamProblem::NoPicture : StreamProblem::NoAnswer;
            return false;
        }
    }
    error = "zatrzymano";
    return false;
}

}  // namespace kavrel
