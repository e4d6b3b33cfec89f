// The ffmpeg command lines, argument for argument, and the concat list file's text.
#include <gtest/gtest.h>

#include "media/concat_list.h"
#include "media/ffmpeg_commands.h"

namespace kavrel::media {
namespace {

TEST(FfmpegCommands, MovieHasItsNineteenArgumentsInOrder) {
    const Command expected = {"ffmpeg", "-y", "-r", "25", "-f", "concat", "-safe", "0", "-i", "/photos/list.txt",
                              "-c:v", "libx264", "-crf", "18", "-preset", "ultrafast", "-r", "25",
                              "/photos/timelapse.mp4"};
    EXPECT_EQ(movie_command("/photos/list.txt", 25, "/photos/timelapse.mp4"), expected);
    const Command one_fps = movie_command("l", 1, "m");
    ASSERT_EQ(one_fps.size(), 19u);
    EXPECT_EQ(one_fps[3], "1");
    EXPECT_EQ(one_fps[17], "1");
}

// The camera's address (password included) is no argument: ffmpeg reads it from the pipe.
TEST(FfmpegCommands, RecordingReadsItsInputFromThePipeAndTakesTheLengthAsTyped) {
    const Command expected = {"ffmpeg", "-protocol_whitelist", "pipe,rtsp,tcp", "-f", "concat", "-safe", "0",
                              "-i", "pipe:0", "-vcodec", "copy",
                              "-acodec", "aac", "-b:a", "128k", "-f", "segment", "-segment_time", " 30x",
                              "-reset_timestamps", "1", "/rec dir/live_recording_%03d.mkv"};
    EXPECT_EQ(recording_command(" 30x", "/rec dir/live_recording_%03d.mkv"), expected);
}

// The segment muxer reads its whole output path as a number template: a % of the folder must
// reach it doubled, while the muxer's own %03d stays.
TEST(FfmpegCommands, SegmentPatternKeepsTheFolderLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"/rec dir/zdjęcia", "/rec dir/zdjęcia/live_recording_%03d.mkv"},
        {"/rec/", "/rec/live_recording_%03d.mkv"},
        {"/data/100%", "/data/100%%/live_recording_%03d.mkv"},
        {"/rec/cam%d", "/rec/cam%%d/live_recording_%03d.mkv"},
        {"/rec/a%%b", "/rec/a%%%%b/live_recording_%03d.mkv"},
        {"/rec/%/", "/rec/%%/live_recording_%03d.mkv"},
    };
    for (const auto& [folder, pattern] : cases) EXPECT_EQ(segment_pattern_path(folder), pattern) << folder;
}

TEST(FfmpegCommands, RecordingInputScriptNamesTheAddressOverTcp) {
    EXPECT_EQ(recording_input_script("rtsp://admin:p%40ss@10.0.0.5:554/11"),
              "ffconcat version 1.0\nfile 'rtsp://admin:p%40ss@10.0.0.5:554/11'\noption rtsp_transport tcp\n");
    // A quote or a line end cannot end the entry early.
    EXPECT_EQ(recording_input_script("rtsp://h/it's\nfile x"),
              "ffconcat version 1.0\nfile 'rtsp://h/it'\\''s file x'\noption rtsp_transport tcp\n");
}

TEST(FfmpegCommands, ConversionHasItsSevenArguments) {
    const Command expected = {"ffmpeg", "-i", "/r/live_recording_002.mkv", "-c", "copy", "-y",
                              "/r/live_recording_002.mp4"};
    EXPECT_EQ(conversion_command("/r/live_recording_002.mkv", "/r/live_recording_002.mp4"), expected);
}

TEST(FfmpegCommands, ShownOnOneLineWithAwkwardArgumentsQuoted) {
    EXPECT_EQ(command_line_text({"ffmpeg", "-i", "/a b/it's.mkv", "-y", ""}),
              "ffmpeg -i '/a b/it'\\''s.mkv' -y ''");
}

TEST(MoviePhotos, OnlyNamesEndingInLowerCaseJpgInByteOrder) {
    const std::vector<std::string> names = {"20240102_000000.jpg", "list.txt", "20240101_235959.jpg", "b.JPG",
                                            "c.Jpg", "timelapse.mp4", "a.jpg.bak", ".jpg", "Z.jpg", "\xc3\xa9.jpg"};
    const std::vector<std::string> expected = {".jpg", "20240101_235959.jpg", "20240102_000000.jpg", "Z.jpg",
                                               "\xc3\xa9.jpg"};
    EXPECT_EQ(movie_photo_names(names), expected);
    EXPECT_TRUE(movie_photo_names({"A.JPG", "B.JPEG", "c.jpeg"}).empty());
}

TEST(MoviePhotos, PathJoinedWithOneSlash) {
    EXPECT_EQ(join_path("/photos", "a.jpg"), "/photos/a.jpg");
    EXPECT_EQ(join_path("/photos/", "a.jpg"), "/photos/a.jpg");
    EXPECT_EQ(join_path("/", "a.jpg"), "/a.jpg");
    EXPECT_EQ(join_path("rel", "list.txt"), "rel/list.txt");
}

struct ListCase {
    const char* what;
    std::vector<std::string> paths;
    std::string text;
};

class ConcatList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ConcatList, OneQuotedLinePerPhoto) { EXPECT_EQ(concat_list_text(GetParam().paths), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Paths, ConcatList,
    ::testing::Values(
        ListCase{"none", {}, ""},
        ListCase{"ordinary",
                 {"/home/op/zdjecia/20240101_120000.jpg", "/home/op/zdjecia/20240101_120100.jpg"},
                 "file '/home/op/zdjecia/20240101_120000.jpg'\nfile '/home/op/zdjecia/20240101_120100.jpg'\n"},
        ListCase{"spaces and Polish letters",
                 {"/home/op/Moje zdjęcia/a b.jpg"},
                 "file '/home/op/Moje zdjęcia/a b.jpg'\n"},
        ListCase{"single quotes", {"/home/op/Kamera 'ogród'/it's.jpg"},
                 "file '/home/op/Kamera '\\''ogród'\\''/it'\\''s.jpg'\n"},
        ListCase{"double quote and backslash", {"/p/\"x\"\\y.jpg"}, "file '/p/\"x\"\\y.jpg'\n"},
        ListCase{"percent signs",
                 {"/p/cam%d/a.jpg", "/p/b.jpg", "/p/100%/c.jpg"},
                 "file '/p/cam%d/a.jpg'\noption pattern_type none\nfile '/p/b.jpg'\n"
                 "file '/p/100%/c.jpg'\noption pattern_type none\n"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace kavrel::media

namespace kavrel::media {
namespace {

// A CR or LF in a photo's path ends its line of the list: such photos are left out and named
// on the console in a form that cannot steer the terminal.
TEST(ConcatListNames, PathsWithLineBreaksDoNotFit) {
    EXPECT_TRUE(fits_concat_list("/zdjęcia/20240101_000001.jpg"));
    EXPECT_TRUE(fits_concat_list("/it's a \"name\"\t.jpg"));
    EXPECT_FALSE(fits_concat_list("/zdjęcia/a\n#.jpg"));
    EXPECT_FALSE(fits_concat_list("/zdjęcia/a\r.jpg"));
    EXPECT_FALSE(fits_concat_list("/zdję\ncia/a.jpg"));
}

TEST(ConcatListNames, PrintedEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"20240101_000001.jpg", "\"20240101_000001.jpg\""},
        {"ogród_źdźbło.jpg", "\"ogród_źdźbło.jpg\""},
        {"a\nfile '/etc/passwd'\n#.jpg", "\"a\\nfile '/etc/passwd'\\n#.jpg\""},
        {"a\r\tb.jpg", "\"a\\r\\tb.jpg\""},
        {"\x1b[2Jx.jpg", "\"\\x1b[2Jx.jpg\""},
        {"back\\slash \"q\".jpg", "\"back\\\\slash \\\"q\\\".jpg\""},
        {"del\x7f.jpg", "\"del\\x7f.jpg\""},
        {"bad\xff\xfe.jpg", "\"bad\\xff\\xfe.jpg\""},
        {"c1\xc2\x9b.jpg", "\"c1\\xc2\\x9b.jpg\""},                // U+009B, the C1 CSI
        {"rtl\xe2\x80\xaegpj.exe", "\"rtl\\xe2\\x80\\xaegpj.exe\""},  // U+202E
        {"cut\xc5", "\"cut\\xc5\""},
    };
    for (const auto& [name, printed] : cases) EXPECT_EQ(printable_name(name), printed);
}

}  // namespace
}  // namespace kavrel::media
