// Command-line parsing and the family -> mount path table.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using camsim::Options;
using camsim::ParseResult;
using camsim::UsageError;

// This is the smallest command line that parses without a password from elsewhere. Tests add
// options to it, so a change here reaches nearly all of them.
const std::vector<std::string> kRequired = {"--address", "127.0.0.5", "--family", "Camhi", "--password", "pw"};

// The extra arguments go after the required ones. As those parse on their own, a refusal of the
// whole list is due to what was added.
std::vector<std::string> with(std::vector<std::string> extra) {
    std::vector<std::string> args = kRequired;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(CamsimOptions, DefaultsAndEveryOption) {
    // The second argument is the password from the environment, and nullopt means there is none.
    // Passing it in keeps the test independent of the environment it runs in.
    const ParseResult plain = camsim::parse_options(kRequired, std::nullopt);
    // The alternative is asserted before std::get, which would throw on the wrong one and hide the
    // reason for the failure.
    ASSERT_TRUE(std::holds_alternative<Options>(plain));
    // d refers into plain, which lives to the end of the test, so the defaults can be compared
    // next to the values that were set.
    const Options& d = std::get<Options>(plain);
    EXPECT_EQ(d.address, "127.0.0.5");
    EXPECT_EQ(d.family, "Camhi");
    EXPECT_EQ(d.password, "pw");
    EXPECT_EQ(d.rtsp_port, 554);
    EXPECT_EQ(d.width, 1920);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(d.fps, 25);
    // At the default 25 frames per second this is one keyframe interval of two seconds.
    EXPECT_EQ(d.keyint, 50);
    EXPECT_TRUE(d.clip_path.empty());
    EXPECT_TRUE(d.send_log_path.empty());

    // Both ways of giving a value are mixed here: as the next argument (--keyint 60) and joined
    // with an equals sign (--fps=30).
    const ParseResult full = camsim::parse_options(
        with({"--rtsp-port", "8554", "--size", "640x360", "--fps=30", "--keyint", "60", "--clip", "/tmp/c.clip",
              "--clip-seconds", "5", "--send-log=/tmp/s.log", "--discovery", "--exit-with-parent", "4242", "--slew", "45.5"}),
        std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Options>(full));
    const Options& o = std::get<Options>(full);
    EXPECT_EQ(o.rtsp_port, 8554);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.keyint, 60);
    EXPECT_EQ(o.clip_path, "/tmp/c.clip");
    EXPECT_EQ(o.clip_seconds, 5);
    EXPECT_EQ(o.send_log_path, "/tmp/s.log");
    EXPECT_EQ(o.exit_with_parent, 4242);
    // Zero means that no parent was given. It cannot be asked for by hand, since the option
    // refuses 0 as a process id.
    EXPECT_EQ(d.exit_with_parent, 0);
    EXPECT_TRUE(o.discovery);  // a switch: the option after it is read as usual
    EXPECT_FALSE(d.discovery);
    // 45.5 has an exact binary form, so comparing for equality is fine here.
    EXPECT_EQ(o.slew, 45.5);
    // Zero is the value for no slew speed, and it comes from leaving the option out: --slew 0 is
    // refused.
    EXPECT_EQ(d.slew, 0.0);
    EXPECT_EQ(d.audio, "none");
    // The default "none" is also accepted when written out.
    for (const char* codec : {"pcma", "pcmu", "aac", "none"}) {
        const ParseResult r = camsim::parse_options(with({"--audio", codec}), std::nullopt);
        ASSERT_TRUE(std::holds_alternative<Options>(r)) << codec;
        EXPECT_EQ(std::get<Options>(r).audio, codec);
    }
    EXPECT_FALSE(d.restless);
    const ParseResult restless = camsim::parse_options(with({"--restless", "--fps", "30"}), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Options>(restless));
    EXPECT_TRUE(std::get<Options>(restless).restless);
    // The value after the switch still arrives, so --restless did not take --fps as its own
    // argument.
    EXPECT_EQ(std::get<Options>(restless).fps, 30);
}

TEST(CamsimOptions, PasswordFromTheEnvironmentOnlyWhenNotGiven) {
    const std::vector<std::string> no_password = {"--address", "127.0.0.5", "--family", "Setoong"};
    // The password holds characters that have a meaning in URLs (@, : and /). It must come through
    // unchanged, neither split nor escaped.
    const ParseResult from_env = camsim::parse_options(no_password, std::string("p@ss:w/rd"));
    ASSERT_TRUE(std::holds_alternative<Options>(from_env));
    EXPECT_EQ(std::get<Options>(from_env).password, "p@ss:w/rd");

    // With both sources present the command line wins over the environment.
    const ParseResult given = camsim::parse_options(kRequired, std::string("from-env"));
    ASSERT_TRUE(std::holds_alternative<Options>(given));
    EXPECT_EQ(std::get<Options>(given).password, "pw");

    // An empty password is a real setting (cameras ship without one), not a missing one.
    const ParseResult empty = camsim::parse_options(no_password, std::string());
    ASSERT_TRUE(std::holds_alternative<Options>(empty));
    EXPECT_EQ(std::get<Options>(empty).password, "");

    // With neither source the password is missing, which is an error and not an empty password.
    // This is why the environment value is an optional and not a plain string.
    EXPECT_TRUE(std::holds_alternative<UsageError>(camsim::parse_options(no_password, std::nullopt)));
}

TEST(CamsimOptions, HelpIsNotAnError) {
    // The required options are absent here, so the request for help has to be honoured before
    // their absence is reported.
    EXPECT_TRUE(std::holds_alternative<camsim::HelpRequested>(camsim::parse_options({"--help"}, std::nullopt)));
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
};

class CamsimOptionsRejects : public ::testing::TestWithParam<BadCase> {};

// Checking the message as well makes sure that the user is told something, whichever rule refused
// the arguments.
TEST_P(CamsimOptionsRejects, WithAUsageError) {
    const ParseResult r = camsim::parse_options(GetParam().args, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r));
    EXPECT_FALSE(std::get<UsageError>(r).message.empty());
}

// The first six cases spell out their arguments because they drop or alter a required one; the
// others add to a good command line. Some sit right beside a limit: 65536 is one above the highest
// port, and 641 is an odd width. The clip cases combine options that are accepted separately but
// not together: a clip with --restless, and a clip with --audio.
INSTANTIATE_TEST_SUITE_P(
    Cases, CamsimOptionsRejects,
    ::testing::Values(
        BadCase{"no_address", {"--family", "Camhi", "--password", "pw"}},
        BadCase{"no_family", {"--address", "127.0.0.5", "--password", "pw"}},
        BadCase{"non_loopback_address", {"--address", "192.168.1.10", "--family", "Camhi", "--password", "pw"}},
        BadCase{"not_an_address", {"--address", "127.0.0", "--family", "Camhi", "--password", "pw"}},
        BadCase{"family_in_other_case", {"--address", "127.0.0.5", "--family", "camhi", "--password", "pw"}},
        BadCase{"unknown_family", {"--address", "127.0.0.5", "--family", "Hikvision", "--password", "pw"}},
        BadCase{"port_zero", with({"--rtsp-port", "0"})},
        BadCase{"port_too_big", with({"--rtsp-port", "65536"})},
        BadCase{"port_not_a_number", with({"--rtsp-port", "55x"})},
        BadCase{"odd_width", with({"--size", "641x360"})},
        BadCase{"size_without_x", with({"--size", "640"})},
        BadCase{"size_too_small", with({"--size", "32x32"})},
        BadCase{"fps_zero", with({"--fps", "0"})},
        BadCase{"keyint_negative", with({"--keyint", "-5"})},
        BadCase{"clip_seconds_zero", with({"--clip-seconds", "0"})},
        BadCase{"parent_not_a_pid", with({"--exit-with-parent", "0"})},
        BadCase{"discovery_without_onvif", with({"--onvif-port", "0", "--discovery"})},
        BadCase{"restless_clip", with({"--clip", "/tmp/c.clip", "--restless"})},
        BadCase{"value_missing", with({"--fps"})},
        BadCase{"slew_zero", with({"--slew", "0"})},
        BadCase{"slew_not_a_number", with({"--slew", "fast"})},
        BadCase{"audio_unknown_codec", with({"--audio", "opus"})},
        BadCase{"audio_with_a_clip", with({"--audio", "pcma", "--clip", "/tmp/c.clip"})},
        BadCase{"unknown_option", with({"--verbose", "1"})},
        BadCase{"stray_word", with({"extra"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CamsimOptions, ErrorsNeverRepeatAStrayPassword) {
    // A password typed without its option name must not end up on the console.
    const ParseResult r = camsim::parse_options(
        {"--address", "127.0.0.5", "--family", "Camhi", "S3cr3t-Pw"}, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r));
    // npos means the word does not occur in the message. The password is also missing from these
    // arguments, so whichever of the two problems is reported, the stray word must stay out.
    EXPECT_EQ(std::get<UsageError>(r).message.find("S3cr3t-Pw"), std::string::npos);
}

TEST(CamsimOptions, MountPathPerFamily) {
    const struct {
        const char* family;
        const char* path;
    } table[] = {
        {"ICSEE/XMeye", "/user=admin_password=Qe7mRk2x_channel=0_stream=0.sdp"},
        {"Camhi", "/11"},
        {"Videolink", "/stream0"},
        {"Setoong", "/mpeg4"},
    };
    // The family name is streamed into the failure text, since all rows share this one line.
    for (const auto& row : table) EXPECT_EQ(camsim::mount_path_for_family(row.family), row.path) << row.family;
    EXPECT_EQ(camsim::mount_path_for_family("Wybierz Kamerę"), std::nullopt);
    // Names must match as a whole: the first half of a combined family name finds no path.
    EXPECT_EQ(camsim::mount_path_for_family("ICSEE"), std::nullopt);
}

}  // namespace
