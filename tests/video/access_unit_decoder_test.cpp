// The reader's own decoder on streams made by the real ffmpeg, cut into access units by
// GStreamer's parsers in the two forms a depayloader may hand on (length-prefixed with the
// parameter sets in the caps, and byte stream): every picture comes out, identical to ffmpeg's own
// decoding of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <opencv2/imgproc.hpp>

#include "video/access_unit_decoder.h"

namespace {

namespace fs = std::filesystem;
using kavrel::AccessUnitDecoder;
using kavrel::Frame;

// Both sides are even, so 4:2:0 chroma planes are exactly 160x120. The raw picture sizes and plane
// offsets below rely on that.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPictures = 12;

// One stream to make and one way to cut it. access_units() reads only the parser and the caps, so
// the grey-level test builds a Case of its own just to reuse that function.
struct Case {
    const char* name;
    const char* encoder;  // ffmpeg's arguments for the codec
    const char* format;   // ffmpeg's raw elementary stream format
    const char* parser;
    const char* caps;     // the form the parser hands on
    AccessUnitDecoder::Codec codec;
};

// The process id keeps test programs running at the same time out of each other's files. Tests
// within one process get the same directory, and each removes it at its end, so nothing may be
// expected to survive from one test to the next.
fs::path work_dir() {
    fs::path dir = fs::temp_directory_path() / ("kavrel-aud-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Returns 0 when the command succeeded, which is what the callers assert. The redirection is
// appended to the text, so it applies to the last command in it.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file that cannot be opened gives an empty vector rather than an error; the caller's size check
// is what notices.
std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Access units (and the caps' codec_data) as GStreamer's parser cuts them.
std::vector<std::vector<std::uint8_t>> access_units(const fs::path& file, const Case& c,
                                                    std::vector<std::uint8_t>& codec_data) {
    // Calling this again for every stream is harmless: GStreamer initialises itself once.
    gst_init(nullptr, nullptr);
    // The caps after the parser act as a filter that makes it hand on exactly the wanted form.
    // With sync=false the sink gives out units as fast as they are cut instead of at the clip's 25
    // pictures a second.
    const std::string description = "filesrc location=\"" + file.string() + "\" ! " + c.parser + " ! " + c.caps +
                                    " ! appsink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) ADD_FAILURE() << error->message;
    // The lookup returns a reference of its own, released separately from the pipeline's below.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::vector<std::vector<std::uint8_t>> units;
    // A null sample ends the loop, either at the end of the stream or after ten seconds without a
    // unit. The two look alike here, so a stalled pipeline shows up as too few units in the
    // caller.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        const GValue* value = gst_structure_get_value(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "codec_data");
        // Length-prefixed caps carry the parameter sets in codec_data, and only the first sample's
        // are kept. Byte-stream caps have no such field, so the vector stays empty.
        if (value && codec_data.empty()) {
            // This buffer is only borrowed from the caps, so it is not unreferenced; its bytes are
            // copied out while the sample still holds them.
            GstBuffer* data = gst_value_get_buffer(value);
            codec_data.resize(gst_buffer_get_size(data));
            gst_buffer_extract(data, 0, codec_data.data(), codec_data.size());
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // The buffer belongs to the sample and goes with it, so each unit is copied before the
        // sample is released.
        std::vector<std::uint8_t> unit(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, unit.data(), unit.size());
        units.push_back(std::move(unit));
        gst_sample_unref(sample);
    }
    // A pipeline has to be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return units;
}

// For each case a clip is encoded, decoded once by the ffmpeg program as the reference, cut into
// units, and decoded again by the class under test with three thread settings. The encoders are
// told to make no B-frames, so pictures are stored in the order they are shown and the n-th one
// out can be compared with the n-th reference.
TEST(AccessUnitDecoder, DecodesEveryPictureOfH264AndH265AsFfmpegDoesInEitherForm) {
    const Case cases[] = {
        {"h264 length-prefixed", "-c:v libx264 -bf 0", "h264", "h264parse",
         "video/x-h264,stream-format=avc,alignment=au", AccessUnitDecoder::Codec::H264},
        {"h265 length-prefixed", "-c:v libx265 -x265-params log-level=none:bframes=0", "hevc", "h265parse",
         "video/x-h265,stream-format=hvc1,alignment=au", AccessUnitDecoder::Codec::H265},
        {"h265 byte stream", "-c:v libx265 -x265-params log-level=none:bframes=0", "hevc", "h265parse",
         "video/x-h265,stream-format=byte-stream,alignment=au", AccessUnitDecoder::Codec::H265},
        // A camera sending 4:2:2: converted to 4:2:0 once, the same picture otherwise.
        {"h264 4:2:2", "-c:v libx264 -bf 0 -pix_fmt yuv422p -profile:v high422", "h264", "h264parse",
         "video/x-h264,stream-format=byte-stream,alignment=au", AccessUnitDecoder::Codec::H264},
    };
    const fs::path dir = work_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with the same format share a file name; the -y given to ffmpeg lets the later one
        // overwrite the earlier.
        const fs::path stream = dir / (std::string("clip.") + c.format);
        const fs::path reference = dir / "reference.yuv";
        ASSERT_EQ(run("ffmpeg -y -hide_banner -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                      std::to_string(kHeight) + ":rate=25 -frames:v " + std::to_string(kPictures) + " " + c.encoder +
                      " -f " + c.format + " \"" + stream.string() + "\""),
                  0);
        ASSERT_EQ(run("ffmpeg -y -hide_banner -i \"" + stream.string() + "\" -pix_fmt yuv420p -f rawvideo \"" +
                      reference.string() + "\""),
                  0);
        const std::vector<std::uint8_t> want = read_all(reference);
        // A full luma plane plus two quarter-size chroma planes: 320 * 240 * 3 / 2 = 115200 bytes,
        // so the twelve pictures make 1382400.
        const size_t picture_size = kWidth * kHeight * 3 / 2;
        ASSERT_EQ(want.size(), picture_size * kPictures);

        std::vector<std::uint8_t> codec_data;
        const auto units = access_units(stream, c, codec_data);
        ASSERT_GE(units.size(), static_cast<size_t>(kPictures));
        // Makes sure the case really runs the form it names: codec_data must be empty exactly when
        // the caps ask for a byte stream.
        EXPECT_EQ(codec_data.empty(), std::string(c.caps).find("byte-stream") != std::string::npos);

        // As each picture arrives, and on frame threads (what they still hold comes with the drain).
        for (const int frame_threads : {0, 2, 3}) {
            SCOPED_TRACE("frame threads: " + std::to_string(frame_threads));
            // A fresh decoder for every thread setting, so no reference pictures or parameter sets
            // carry over from the previous run.
            AccessUnitDecoder decoder(c.codec, codec_data, {.frame_threads = frame_threads});
            std::vector<Frame> pictures;
            for (const auto& unit : units)
                EXPECT_TRUE(decoder.decode(unit.data(), unit.size(), [&](Frame f) { pictures.push_back(std::move(f)); }));
            // Frame threads may still hold the last pictures after the last unit went in, so the
            // count is right only after this call.
            decoder.drain([&](Frame f) { pictures.push_back(std::move(f)); });
            ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
            // The tolerance is chosen by the case's name: a 4:2:2 case renamed without "4:2:2"
            // would be held to exact chroma.
            const bool converted = std::string(c.name).find("4:2:2") != std::string::npos;
            for (int n = 0; n < kPictures; ++n) {
                const Frame::I420Planes* p = pictures[n].i420_planes();
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(pictures[n].source_width(), kWidth);
                ASSERT_EQ(pictures[n].source_height(), kHeight);
                // The reference file is packed with no padding, so picture n starts at n * 115200.
                // The decoded planes are walked by their strides, as their rows may be longer than
                // the picture is wide.
                const std::uint8_t* reference_picture = want.data() + picture_size * n;
                int worst_luma = 0;
                int worst_chroma = 0;
                double chroma_total = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        worst_luma = std::max(worst_luma,
                                              std::abs(p->y[y * p->y_stride + x] - reference_picture[y * kWidth + x]));
                for (int y = 0; y < kHeight / 2; ++y)
                    for (int x = 0; x < kWidth / 2; ++x) {
                        // Position within one packed chroma plane, 160 bytes a row. In the
                        // reference picture U starts after the luma at 76800 and V a quarter of
                        // that further on, at 76800 * 5 / 4 = 96000.
                        const size_t at = static_cast<size_t>(y) * (kWidth / 2) + x;
                        for (const int d : {std::abs(p->u[y * p->u_stride + x] - reference_picture[kWidth * kHeight + at]),
                                            std::abs(p->v[y * p->v_stride + x] -
                                                     reference_picture[kWidth * kHeight * 5 / 4 + at])}) {
                            worst_chroma = std::max(worst_chroma, d);
                            chroma_total += d;
                        }
                    }
                // The same decoder as ffmpeg's: the same pixels. 4:2:2 is brought to 4:2:0 by two
                // differently set-up scalers: the same luma, chroma close on average.
                EXPECT_EQ(worst_luma, 0) << "picture " << n;
                // The divisor, 38400, is the number of U and V samples together, so this is the
                // mean difference per chroma sample.
                if (converted)
                    EXPECT_LE(chroma_total / (kWidth * kHeight / 2), 1.5) << "picture " << n;
                else
                    EXPECT_EQ(worst_chroma, 0) << "picture " << n;
            }
        }
    }
    fs::remove_all(dir);
}

// Collects only standard output, with its final line break kept, so callers compare with a text
// ending in one. A command that cannot be started gives an empty string.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[256];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// Two grey bars, luma 30 on the left and 200 on the right, no colour: raw 4:2:0 pictures of
// 8 or 10 bits (the same levels shifted up by two bits).
void write_grey_bars(const fs::path& path, int bits, int pictures) {
    std::ofstream out(path, std::ios::binary);
    // At 10 bits a sample takes two bytes, low byte first, as yuv420p10le wants: 200 becomes 800,
    // or 0x320, written as 0x20 then 0x03.
    const int shift = bits - 8;
    auto put = [&](int value) {
        if (bits == 8) {
            out.put(static_cast<char>(value));
        } else {
            out.put(static_cast<char>((value << shift) & 0xff));
            out.put(static_cast<char>((value << shift) >> 8));
        }
    };
    for (int n = 0; n < pictures; ++n) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) put(x < kWidth / 2 ? 30 : 200);
        // Both chroma planes in one go, 2 * 160 * 120 = 38400 samples. 128 is the neutral level,
        // shifted like the luma to 512 at 10 bits.
        for (int i = 0; i < kWidth * kHeight / 2; ++i) put(128);
    }
}

// Many cameras send luma over the whole 0-255 (the stream's full-range flag): H.264 comes out
// of libavcodec as yuvj420p, 10 bits as yuv420p10 marked full range, H.265 as either. Their
// greys must keep their levels on screen and in the full-size frame, as ffmpeg shows them;
// a video-range stream's 30 and 200 are darker and lighter greys (16 and 214).
TEST(AccessUnitDecoder, GreysOfFullAndVideoRangeStreamsKeepTheirLevelsOnScreenAndInTheFullFrame) {
    struct RangeCase {
        const char* name;
        const char* raw_format;  // what the raw bars are declared as
        int bits;
        const char* encoder;
        const char* format;
        AccessUnitDecoder::Codec codec;
        const char* range;  // as ffprobe names it
        // Video range puts black at 16 and white at 235, so a level v is shown as (v - 16) * 255 /
        // 219: 30 gives 16.3 and 200 gives 214.2. Full range shows the levels unchanged.
        int dark;           // the two bars' grey level when shown
        int light;
    };
    const RangeCase cases[] = {
        {"h264 full range", "yuvj420p", 8, "-c:v libx264 -bf 0", "h264", AccessUnitDecoder::Codec::H264, "pc", 30,
         200},
        {"h265 full range", "yuvj420p", 8, "-c:v libx265 -x265-params log-level=none:bframes=0", "hevc",
         AccessUnitDecoder::Codec::H265, "pc", 30, 200},
        {"h264 4:2:2 full range", "yuvj420p", 8, "-c:v libx264 -bf 0 -pix_fmt yuvj422p -profile:v high422", "h264",
         AccessUnitDecoder::Codec::H264, "pc", 30, 200},
        {"h264 10-bit full range", "yuv420p10le", 10, "-color_range pc -c:v libx264 -bf 0 -profile:v high10", "h264",
         AccessUnitDecoder::Codec::H264, "pc", 30, 200},
        // No range given: video range, as most streams.
        {"h264 video range", "yuv420p", 8, "-c:v libx264 -bf 0", "h264", AccessUnitDecoder::Codec::H264, "unknown", 16,
         214},
        {"h264 10-bit video range", "yuv420p10le", 10, "-c:v libx264 -bf 0 -profile:v high10", "h264",
         AccessUnitDecoder::Codec::H264, "unknown", 16, 214},
    };
    constexpr int kClipPictures = 2;
    const fs::path dir = work_dir();
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path raw = dir / "bars.yuv";
        const fs::path stream = dir / (std::string("bars.") + c.format);
        write_grey_bars(raw, c.bits, kClipPictures);
        // The options before -i describe the raw input and the encoder's come after it. For 8 bits
        // the full-range mark comes from declaring the input yuvj420p; the 10-bit case has to ask
        // for it with -color_range.
        ASSERT_EQ(run("ffmpeg -y -hide_banner -f rawvideo -pix_fmt " + std::string(c.raw_format) + " -s " +
                      std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -r 25 -i \"" + raw.string() +
                      "\" " + c.encoder + " -f " + c.format + " \"" + stream.string() + "\""),
                  0);
        // Confirms that the range flag reached the encoded stream, as otherwise the grey levels
        // below would be tested on the wrong kind of input.
        ASSERT_EQ(output_of("ffprobe -v error -select_streams v:0 -show_entries stream=color_range -of csv=p=0 \"" +
                            stream.string() + "\""),
                  std::string(c.range) + "\n");

        const bool h264 = c.codec == AccessUnitDecoder::Codec::H264;
        // Always a byte stream here, whichever codec: the parameter sets travel inside the units
        // and codec_data stays empty.
        const Case parsing{c.name, c.encoder, c.format, h264 ? "h264parse" : "h265parse",
                           h264 ? "video/x-h264,stream-format=byte-stream,alignment=au"
                                : "video/x-h265,stream-format=byte-stream,alignment=au",
                           c.codec};
        std::vector<std::uint8_t> codec_data;
        const auto units = access_units(stream, parsing, codec_data);
        AccessUnitDecoder decoder(c.codec, codec_data);
        std::vector<Frame> pictures;
        for (const auto& unit : units)
            decoder.decode(unit.data(), unit.size(), [&](Frame f) { pictures.push_back(std::move(f)); });
        ASSERT_FALSE(pictures.empty());
        // A reference, not a copy: the screen copy set further down goes into this same frame, so
        // the checks without one have to come first.
        Frame& frame = pictures.back();
        const Frame::I420Planes* planes = frame.i420_planes();
        ASSERT_NE(planes, nullptr);

        // Each bar's middle, in every channel.
        auto expect_bars = [&](const cv::Mat& picture, const char* where) {
            // Samples at a quarter and three quarters of the width, 80 and 240 in a picture 320
            // wide, stay well away from the edge between the bars, where scaling blends them. Only
            // the first three channels are read, so the fourth byte of a 32-bit pixel does not
            // matter, and grey makes their order irrelevant.
            const int row = picture.rows / 2;
            for (const auto& [x, want] :
                 {std::pair{picture.cols / 4, c.dark}, std::pair{picture.cols * 3 / 4, c.light}})
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(picture.ptr<std::uint8_t>(row)[x * picture.channels() + channel], want, 2)
                        << where << " at x " << x << " channel " << channel;
        };
        expect_bars(frame.bgr(), "full-size frame");
        cv::Mat screen(Frame::kScreenHeight, Frame::kScreenWidth, CV_8UC4);
        frame.display_into_rgb32(screen);
        expect_bars(screen, "screen, scaled from the picture");
        // A target of the picture's own size, so this drawing needs no scaling, unlike the one
        // before.
        cv::Mat own_size(kHeight, kWidth, CV_8UC4);
        frame.display_into_rgb32(own_size);
        expect_bars(own_size, "screen of the picture's size");
        expect_bars(frame.display_rgb({Frame::kScreenWidth, Frame::kScreenHeight}), "rgb, scaled from the picture");

        // The copy scaled where the picture was decoded shows the same levels.
        frame.set_screen_copy(
            Frame::scale_for_screen(*planes, kWidth, kHeight, {Frame::kScreenWidth, Frame::kScreenHeight}));
        frame.display_into_rgb32(screen);
        expect_bars(screen, "screen, from the screen copy");
        expect_bars(frame.display_rgb({Frame::kScreenWidth, Frame::kScreenHeight}), "rgb, from the screen copy");
    }
    fs::remove_all(dir);
}

TEST(AccessUnitDecoder, DamagedUnitsAreRefusedAndDecodingGoesOn) {
    AccessUnitDecoder decoder(AccessUnitDecoder::Codec::H264, {});
    std::vector<std::uint8_t> garbage(4000);
    // A fixed pattern, the same on every run: 7, 138, 13, 144 and so on. Neighbouring bytes always
    // differ by 131 modulo 256, so two zeros never meet and no start code can appear by chance.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    int pictures = 0;
    for (int i = 0; i < 5; ++i) decoder.decode(garbage.data(), garbage.size(), [&](Frame) { ++pictures; });
    EXPECT_EQ(pictures, 0);
    // The same decoder, after five damaged units, must still accept a call; an empty unit counts
    // as success.
    EXPECT_TRUE(decoder.decode(nullptr, 0, [&](Frame) { ++pictures; }));
}

}  // namespace
