// Progress of a movie from ffmpeg's "time=" field, and cutting ffmpeg's output into lines.
#include <gtest/gtest.h>

#include "media/line_splitter.h"
#include "media/progress.h"

namespace kavrel::media {
namespace {

struct ProgressCase {
    const char* what;
    std::string line;
    int photos;
    int fps;
    std::optional<int> percent;
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, FromOneLine) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(progress_from_line(c.line, c.photos, c.fps), c.percent) << c.line;
}

// Lines as ffmpeg 5.1 writes them (each ended by a carriage return on the wire).
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Progress,
    ::testing::Values(
        ProgressCase{"one_photo_60fps_first",
                     "frame=    2 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A dup=1 drop=0 speed=N/A    ",
                     1, 60, 0},
        ProgressCase{"one_photo_60fps_last",
                     "frame=    2 fps=0.0 q=-1.0 Lsize=      13kB time=00:00:00.01 bitrate=6435.1kbits/s dup=1 drop=0 "
                     "speed=0.0941x    ",
                     1, 60, 60},
        ProgressCase{"one_photo_60fps_capped", "frame=    3 fps=0.0 q=-1.0 size=  13kB time=00:00:00.02 bitrate=x", 1,
                     60, 100},
        ProgressCase{"600_photos_25fps_half",
                     "frame=  301 fps=150 q=-1.0 size=     2048kB time=00:00:12.00 bitrate=1398.1kbits/s speed=5.99x",
                     600, 25, 50},
        ProgressCase{"600_photos_25fps_just_below",
                     "frame=  300 fps=150 q=-1.0 size=     2048kB time=00:00:11.99 bitrate=1398.1kbits/s speed=5.99x",
                     600, 25, 49},
        ProgressCase{"600_photos_25fps_end",
                     "frame=  600 fps=149 q=-1.0 Lsize=    4096kB time=00:00:23.96 bitrate=1400.0kbits/s speed=5.95x",
                     600, 25, 99},
        ProgressCase{"hours_and_minutes", "frame=90001 time=01:00:00.04 bitrate=1", 90002, 25, 99},
        ProgressCase{"hours_over_length", "time=02:00:00.00", 100, 1, 100},
        ProgressCase{"digits_beyond_hundredths", "time=00:00:11.999999 x", 600, 25, 49},
        ProgressCase{"absurdly_long_hours", "time=99999999999999999999:00:00.00", 600, 25, 100},
        ProgressCase{"not_available", "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A speed=N/A", 10,
                     25, std::nullopt},
        ProgressCase{"negative_start", "size=N/A time=-577014:32:22.77 bitrate=N/A speed=N/A", 10, 25, std::nullopt},
        ProgressCase{"first_well_formed_match_counts", "out_time=N/A time=00:00:01.00 time=00:00:09.00", 10, 1, 10},
        ProgressCase{"no_fraction", "time=00:00:01 bitrate=1", 10, 25, std::nullopt},
        ProgressCase{"banner", "  libavutil      57. 28.100 / 57. 28.100", 10, 25, std::nullopt},
        ProgressCase{"input_duration_line", "  Duration: 00:00:02.00, start: 0.000000, bitrate: N/A", 50, 25,
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Progress, TimeKeptExactly) {
    const std::optional<ProgressTime> t = find_progress_time("time=01:02:03.45");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->whole_seconds, 3723u);
    EXPECT_EQ(t->fraction, 45u);
    EXPECT_EQ(t->fraction_digits, 2);
    EXPECT_DOUBLE_EQ(t->seconds(), 3723.45);
}

// The pictures a report says ffmpeg has read: a movie is whole only when the last report
// covers every listed photo.
TEST(Progress, PicturesReadFromFrameDupAndDrop) {
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        // ffmpeg 5.1 stopping at a list entry it cannot open: 2 of 5 photos, exit status 0.
        {"frame=    2 fps=0.0 q=-1.0 Lsize=      18kB time=00:00:00.50 bitrate= 288.2kbits/s speed=1.92x    ", 2},
        {"frame=  600 fps=149 q=-1.0 Lsize=    4096kB time=00:00:23.96 bitrate=1400.0kbits/s speed=5.95x", 600},
        // One photo at 60 FPS is written twice to keep the rate.
        {"frame=    2 fps=0.0 q=-1.0 Lsize=      13kB time=00:00:00.01 bitrate=6435.1kbits/s dup=1 drop=0", 1},
        {"frame=   98 fps=0.0 q=-1.0 size=  1kB time=00:00:03.88 bitrate=1 dup=0 drop=2 speed=1x", 100},
        {"frame=0 time=N/A", 0},
        {"keyframe=5 time=00:00:01.00", std::nullopt},
        {"frame=N/A fps=0.0", std::nullopt},
        {"  Duration: 00:00:02.00, start: 0.000000, bitrate: N/A", std::nullopt},
        {"frame=99999999999999999999 time=00:00:01.00", std::nullopt},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(pictures_read(line), expected) << line;
}

struct SplitCase {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
};

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, AtCrLfAndCrlf) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const std::string& chunk : GetParam().chunks) {
        std::vector<std::string> got = splitter.push(chunk);
        lines.insert(lines.end(), got.begin(), got.end());
    }
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(splitter.finish(), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, Splitting,
    ::testing::Values(
        SplitCase{"lf", {"a\nb\n"}, {"a", "b"}, ""},
        SplitCase{"cr_alone", {"frame=1 time=00:00:00.04\rframe=2 time=00:00:00.08\r"},
                  {"frame=1 time=00:00:00.04", "frame=2 time=00:00:00.08"}, ""},
        SplitCase{"crlf_one_line", {"a\r\nb\r\n"}, {"a", "b"}, ""},
        SplitCase{"crlf_split_between_chunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}, ""},
        SplitCase{"lf_cr_is_two_ends", {"a\n\rb\n"}, {"a", "", "b"}, ""},
        SplitCase{"blank_lines_kept", {"a\n\n\nb\n"}, {"a", "", "", "b"}, ""},
        SplitCase{"unfinished_tail", {"a\rpart", "ial"}, {"a"}, "partial"},
        SplitCase{"line_across_chunks", {"fra", "me=", "3\r"}, {"frame=3"}, ""},
        SplitCase{"mixed", {"Input #0\nframe=1\rframe=2\r", "\nend\n"}, {"Input #0", "frame=1", "frame=2", "end"}, ""},
        SplitCase{"bytes_not_utf8", {std::string("\xff\xfe bad\rok\n")}, {"\xff\xfe bad", "ok"}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Splitting, EndlessLineHandedOnInPieces) {
    LineSplitter splitter;
    const std::vector<std::string> lines = splitter.push(std::string(LineSplitter::kMaxLine * 2 + 5, 'x'));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine);
    EXPECT_EQ(splitter.finish().size(), 5u);
}

}  // namespace
}  // namespace kavrel::media
