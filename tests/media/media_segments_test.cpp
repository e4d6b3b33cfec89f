// The recording's segment files, and the password kept off the console.
#include <gtest/gtest.h>

#include "media/console_mask.h"
#include "media/segments.h"

namespace kavrel::media {
namespace {

TEST(Segments, NamesMatchingThePattern) {
    for (const char* name : {"live_recording_000.mkv", "live_recording_1234.mkv", "live_recording_.mkv",
                             "live_recording_x.y.mkv"})
        EXPECT_TRUE(is_segment_name(name)) << name;
    for (const char* name : {"live_recording_000.mp4", "live_recording_000.MKV", "Live_recording_000.mkv",
                             "xlive_recording_000.mkv", "live_recording_000.mkv.part", "live_recording.mkv", ""})
        EXPECT_FALSE(is_segment_name(name)) << name;
}

struct NewestCase {
    const char* what;
    std::vector<SegmentFile> files;
    std::optional<std::string> newest;
};

class Newest : public ::testing::TestWithParam<NewestCase> {};

TEST_P(Newest, WrittenLast) { EXPECT_EQ(newest_segment(GetParam().files), GetParam().newest); }

INSTANTIATE_TEST_SUITE_P(
    Lists, Newest,
    ::testing::Values(
        NewestCase{"none", {}, std::nullopt},
        NewestCase{"in_order", {{"/r/live_recording_000.mkv", 100}, {"/r/live_recording_001.mkv", 400}},
                   "/r/live_recording_001.mkv"},
        // A new recording in an old folder: 000 is being rewritten, long after 005 of the older one.
        NewestCase{"rewritten_low_number",
                   {{"/r/live_recording_005.mkv", 500}, {"/r/live_recording_000.mkv", 900},
                    {"/r/live_recording_003.mkv", 300}},
                   "/r/live_recording_000.mkv"},
        NewestCase{"same_time_higher_number", {{"/r/live_recording_002.mkv", 7}, {"/r/live_recording_001.mkv", 7}},
                   "/r/live_recording_002.mkv"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Segments, OnlyTheSegmentsOwnExtensionBecomesMp4) {
    EXPECT_EQ(mp4_path_for("/home/op/rec.mkv.old/live_recording_003.mkv"), "/home/op/rec.mkv.old/live_recording_003.mp4");
    EXPECT_EQ(mp4_path_for("/a.mkv/b.mkv/live_recording_000.mkv"), "/a.mkv/b.mkv/live_recording_000.mp4");
    EXPECT_EQ(mp4_path_for("live_recording_000.mkv"), "live_recording_000.mp4");
    EXPECT_EQ(mp4_path_for("/rec.mkv.old/noext"), "/rec.mkv.old/noext.mp4");
}

struct MaskCase {
    const char* what;
    std::string url;
    std::string line;
    std::string shown;
};

class Masking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masking, PasswordNeverShown) { EXPECT_EQ(mask_secret(GetParam().line, GetParam().url), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Lines, Masking,
    ::testing::Values(
        MaskCase{"ffmpeg_input_line", "rtsp://admin:Tajne-Haslo-42@127.0.10.1:554/11",
                 "Input #0, rtsp, from 'rtsp://admin:Tajne-Haslo-42@127.0.10.1:554/11':",
                 "Input #0, rtsp, from 'rtsp://admin:***@127.0.10.1:554/11':"},
        MaskCase{"error_line", "rtsp://admin:pw9x@10.0.0.7:554/stream0",
                 "[rtsp @ 0x55d] method DESCRIBE failed: 401 Unauthorized\nrtsp://admin:pw9x@10.0.0.7:554/stream0: "
                 "Server returned 401",
                 "[rtsp @ 0x55d] method DESCRIBE failed: 401 Unauthorized\nrtsp://admin:***@10.0.0.7:554/stream0: "
                 "Server returned 401"},
        MaskCase{"encoded_and_decoded", "rtsp://admin:p%40ss%3Aw%2Frd@10.0.0.7:554/11",
                 "from 'rtsp://admin:p%40ss%3Aw%2Frd@10.0.0.7:554/11' user admin password p@ss:w/rd",
                 "from 'rtsp://admin:***@10.0.0.7:554/11' user admin password ***"},
        MaskCase{"command_shown", "rtsp://admin:Qz81@1.2.3.4:554/11",
                 "ffmpeg -rtsp_transport tcp -i rtsp://admin:Qz81@1.2.3.4:554/11 -vcodec copy",
                 "ffmpeg -rtsp_transport tcp -i rtsp://admin:***@1.2.3.4:554/11 -vcodec copy"},
        MaskCase{"two_addresses", "rtsp://admin:a1@h/x", "rtsp://u:b2@h/ and rtsp://admin:a1@h/x",
                 "rtsp://u:***@h/ and rtsp://admin:***@h/x"},
        MaskCase{"no_password_in_url", "rtsp://10.0.0.7:554/11", "Stream #0:0: Video: h264, 1920x1080",
                 "Stream #0:0: Video: h264, 1920x1080"},
        MaskCase{"empty_password", "rtsp://admin:@10.0.0.7:554/11", "from 'rtsp://admin:@10.0.0.7:554/11'",
                 "from 'rtsp://admin:***@10.0.0.7:554/11'"},
        MaskCase{"port_without_user", "rtsp://a:b@h/x", "http://host:8080/path ok", "http://host:8080/path ok"},
        MaskCase{"plain_text", "rtsp://a:b@h/x", "frame= 10 fps=0.0 q=-1.0 size=N/A time=00:00:00.36",
                 "frame= 10 fps=0.0 q=-1.0 size=N/A time=00:00:00.36"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kavrel::media
