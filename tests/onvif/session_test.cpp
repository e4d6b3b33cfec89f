// The client against the simulated camera on loopback: clock skew, sign-in,
// service addresses, reply shapes, faults, limits, logging and keep-alive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "onvif/error.h"
#include "onvif/ptz_spaces.h"
#include "onvif/session.h"
#include "camsim_runner.h"
#include "common/log_records.h"

namespace kavrel::onvif {
namespace {

using testing::CamsimRunner;
using namespace std::chrono_literals;

// Leaves the other settings at the simulated camera's defaults; the password matches the default
// of open(), so the two helpers fit together without arguments.
camsim::onvif::Settings camera_settings(const std::string& password = "secret") {
    camsim::onvif::Settings s;
    s.password = password;
    return s;
}

// Constructing the session already asks the camera for its clock, so a request count taken after
// this call leaves that first exchange out.
std::unique_ptr<Session> open(CamsimRunner& cam, const std::string& password = "secret", SessionOptions options = {}) {
    return std::make_unique<Session>(cam.address(), cam.port(), "admin", password, options);
}

// Runs the call and hands back a copy of the error for closer checks. If nothing is thrown the
// test is marked as failed and a placeholder of kind Usage is returned, since gtest's ASSERT
// macros cannot be used in a function that returns a value. Exceptions of other types pass
// through.
OnvifError error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const OnvifError& e) {
        return e;
    }
    ADD_FAILURE() << "no OnvifError";
    return OnvifError(OnvifError::Kind::Usage, "none");
}

// Callers note the number of requests before a step and get here only what the step added. The
// skip is clamped to the size, so a shorter list gives an empty result instead of an iterator past
// the end.
std::vector<std::string> lines_after(const std::vector<std::string>& all, std::size_t skip) {
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(skip, all.size())), all.end());
}

// --- Clock ---------------------------------------------------------------

class OnvifClockSkew : public ::testing::TestWithParam<long long> {};

// The offset is learned while opening, so the signed requests fit the camera's clock at the first
// try. The largest case, -820000000 s, is about 26 years back.
TEST_P(OnvifClockSkew, SignInWorksWithTheCameraClockFarOff) {
    const std::chrono::seconds skew{GetParam()};
    auto settings = camera_settings();
    settings.clock_offset = skew;
    CamsimRunner cam("127.0.0.40", settings);
    auto session = open(cam);
    // Two seconds of slack cover the camera's whole-second time and the delay of the exchange.
    EXPECT_NEAR(static_cast<double>(session->clock().offset.count()), static_cast<double>(skew.count()), 2.0);
    EXPECT_EQ(session->clock().source, ClockReading::Source::Utc);
    EXPECT_EQ(session->get_profiles().size(), 1u);
    // A refusal followed by a successful retry would still return the profile; looking at the
    // outcomes shows that no retry was needed.
    for (const std::string& line : cam.requests()) EXPECT_TRUE(line.ends_with("=> ok")) << line;
}

// Two hours either way, and a camera that came back from a reboot in 2000.
INSTANTIATE_TEST_SUITE_P(Offsets, OnvifClockSkew, ::testing::Values(7200, -7200, -820000000));

// The offset measured at opening goes stale when the camera's clock jumps. The refusal must lead
// to a new measurement and one more attempt, without the caller noticing.
TEST(OnvifClockSkewAfterOpen, NotAuthorizedThenMeasureAgainThenRetryOnce) {
    CamsimRunner cam("127.0.0.41", camera_settings());
    auto session = open(cam);
    // Besides giving the token, this call resolves the service addresses, so no GetCapabilities
    // shows up among the requests counted below.
    const auto profiles = session->get_profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(session->clock().offset, 0s);

    cam.configure("clock_offset=7200");  // the camera rebooted with a wrong clock
    const std::size_t before = cam.requests().size();
    // The first attempt carries a Created two hours behind the camera's clock. The caller sees
    // only the retry's result, an empty list and no exception.
    EXPECT_EQ(session->get_presets(profiles[0].token).size(), 0u);
    const auto sent = lines_after(cam.requests(), before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].starts_with("GetPresets profile=Profile_1 => ter:NotAuthorized (Created ")) << sent[0];
    EXPECT_EQ(sent[1], "GetSystemDateAndTime => ok");
    EXPECT_EQ(sent[2], "GetPresets profile=Profile_1 => ok");
    EXPECT_NEAR(static_cast<double>(session->clock().offset.count()), 7200.0, 2.0);
}

// gSOAP-based cameras refuse a stale Created with a WS-Security fault code, as a SOAP 1.2
// Subcode or a SOAP 1.1 faultcode: the same as NotAuthorized, even while the service
// addresses are being asked for (defaults there would be wrong paths).
class OnvifWsSecurityRefusal : public ::testing::TestWithParam<const char*> {};

TEST_P(OnvifWsSecurityRefusal, ClockJumpIsMeasuredAgainAndTheCallRetried) {
    auto settings = camera_settings();
    // Paths other than the defaults make a silent fallback visible: if the refusal were taken for
    // a camera without GetCapabilities, the URL below would end in the default path.
    settings.media_path = "/cam/media";
    settings.ptz_path = "/cam/ptz";
    CamsimRunner cam("127.0.0.55", settings);
    cam.configure(std::string("sign_in_fault=") + GetParam());
    auto session = open(cam);
    const std::string base = "http://127.0.0.55:" + std::to_string(cam.port());

    // The session was opened at offset 0 and has not signed anything yet, so the jump hits the
    // address lookup itself, which service_url() starts.
    cam.configure("clock_offset=7200");  // rebooted before the first signed request
    std::size_t before = cam.requests().size();
    EXPECT_EQ(session->service_url(Service::Media), base + "/cam/media");
    std::vector<std::string> sent = lines_after(cam.requests(), before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].starts_with("GetCapabilities => wsse:FailedAuthentication (Created ")) << sent[0];
    EXPECT_EQ(sent[1], "GetSystemDateAndTime => ok");
    EXPECT_EQ(sent[2], "GetCapabilities => ok");

    // The session still holds +7200 s from the previous step, so its next Created lies 14400 s,
    // four hours, ahead of the camera.
    cam.configure("clock_offset=-7200");  // and again while the operator steers
    before = cam.requests().size();
    session->continuous_move("Profile_1", {Vector2D{0.5, 0, {}}, {}});
    // Shows that the retried move took effect in the camera, not merely that the call returned.
    EXPECT_TRUE(cam.model().moving());
    sent = lines_after(cam.requests(), before);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].starts_with("ContinuousMove profile=Profile_1 x=0.5 y=0 zoom=none => wsse:FailedAuthentication"))
        << sent[0];
    EXPECT_EQ(sent[2], "ContinuousMove profile=Profile_1 x=0.5 y=0 zoom=none => ok");
    EXPECT_NEAR(static_cast<double>(session->clock().offset.count()), -7200.0, 2.0);

    // A wrong password stays an error that says so, after the one retry.
    auto wrong = open(cam, "wrong");
    // This session measured the clock when it was opened just now, so the remaining cause of the
    // refusal is the password, which a second measurement cannot cure.
    const OnvifError e = error_of([&] { wrong->get_profiles(); });
    EXPECT_EQ(e.kind(), OnvifError::Kind::Fault);
    EXPECT_TRUE(e.not_authorized());
}

INSTANTIATE_TEST_SUITE_P(SoapVersions, OnvifWsSecurityRefusal, ::testing::Values("wsse", "wsse-soap11"),
                         [](const auto& info) { return std::string(info.param) == "wsse" ? "soap12" : "soap11"; });

// --- Sign-in and reachability ----------------------------------------------

TEST(OnvifWrongPassword, ReadableErrorAfterOneRetry) {
    CamsimRunner cam("127.0.0.42", camera_settings("right"));
    auto session = open(cam, "wrong");  // opening needs no password
    // Counted after opening, so the clock request below is the one the refusal causes.
    const std::size_t before = cam.requests().size();
    const OnvifError e = error_of([&] { session->get_profiles(); });
    EXPECT_EQ(e.kind(), OnvifError::Kind::Fault);
    EXPECT_STREQ(e.what(), "Sender not authorized");
    EXPECT_TRUE(e.not_authorized());
    const auto sent = lines_after(cam.requests(), before);
    // The service addresses are looked up first, so the refusal falls on GetCapabilities. After
    // the second refusal the call gives up, and GetProfiles is not sent.
    const std::vector<std::string> expected = {
        "GetCapabilities => ter:NotAuthorized (wrong user or password)",
        "GetSystemDateAndTime => ok",
        "GetCapabilities => ter:NotAuthorized (wrong user or password)",
    };
    EXPECT_EQ(sent, expected);
}

// A camera that wants HTTP Digest on top of WS-Security, for every SOAP request: the client
// answers the challenge (never with Basic) and the whole session works through it.
TEST(OnvifHttpDigest, SessionWorksThroughACameraThatDemandsDigest) {
    namespace fs = std::filesystem;
    // The process number in the name keeps test processes that run at the same time out of each
    // other's log.
    const fs::path log = fs::temp_directory_path() / ("onvif-digest-" + std::to_string(getpid()) + ".log");
    fs::remove(log);
    ASSERT_TRUE(logrec::open_file(log.string()));
    // The colon and the at sign are separators in user:password strings and in URLs, so a password
    // joined to either without care would break the sign-in.
    const std::string password = "Tajne:Haslo@42";
    auto settings = camera_settings(password);
    settings.http_digest = true;
    // The clock is off as well, so the WS-Security token has to be right along with the HTTP
    // digest.
    settings.clock_offset = 3600s;
    CamsimRunner cam("127.0.0.56", settings);
    {
        auto session = open(cam, password);
        EXPECT_EQ(session->clock().source, ClockReading::Source::Utc);
        EXPECT_NEAR(static_cast<double>(session->clock().offset.count()), 3600.0, 2.0);
        const auto profiles = session->get_profiles();
        ASSERT_EQ(profiles.size(), 1u);
        session->continuous_move(profiles[0].token, {Vector2D{0.5, -0.25, std::nullopt}, std::nullopt});
        EXPECT_TRUE(cam.model().moving());
        session->stop(profiles[0].token, {true, true});
        EXPECT_FALSE(cam.model().moving());

        std::vector<std::string> answered;
        // Refused challenge rounds are left out of the list, because only the answered requests
        // have a fixed order. All requests, refused ones included, must share one connection and
        // never offer Basic.
        for (const auto& r : cam.camera().requests()) {
            EXPECT_NE(r.http_auth, "Basic") << r.line;
            EXPECT_EQ(r.connection, 1u) << "one kept-alive connection through every challenge";
            if (r.outcome.starts_with("HTTP 401")) continue;
            EXPECT_EQ(r.http_auth, "Digest") << r.line;
            answered.push_back(r.line + " => " + r.outcome);
        }
        const std::vector<std::string> expected = {
            "GetSystemDateAndTime => ok",
            "GetCapabilities => ok",
            "GetProfiles => ok",
            "ContinuousMove profile=Profile_1 x=0.5 y=-0.25 zoom=none => ok",
            "Stop profile=Profile_1 pantilt=true zoom=true => ok",
        };
        EXPECT_EQ(answered, expected);

        // A wrong password: a readable refusal after the one retry, not a loop.
        cam.camera().clear_requests();
        auto wrong = open(cam, "zle-haslo");
        const OnvifError e = error_of([&] { wrong->get_profiles(); });
        // Here the refusal comes from HTTP rather than from a SOAP fault, and not_authorized() has
        // to recognise it just the same.
        EXPECT_EQ(e.http_status(), 401) << e.what();
        EXPECT_TRUE(e.not_authorized());
        // Opening, the request, the clock measured again, the retry: each once, each with
        // curl's empty request fishing for the challenge before the answer.
        std::vector<std::string> sent;
        // Only requests with a Digest answer count as attempts; those sent without one merely
        // fetch the challenge.
        for (const auto& r : cam.camera().requests()) {
            EXPECT_NE(r.http_auth, "Basic") << r.line;
            if (r.http_auth == "Digest") sent.push_back(r.line + " => " + r.outcome);
        }
        const std::vector<std::string> refused = {
            "GetSystemDateAndTime => HTTP 401 (wrong response (user or password))",
            "GetCapabilities => HTTP 401 (wrong response (user or password))",
            "GetSystemDateAndTime => HTTP 401 (wrong response (user or password))",
            "GetCapabilities => HTTP 401 (wrong response (user or password))",
        };
        EXPECT_EQ(sent, refused);
        EXPECT_EQ(cam.requests().size(), 9u);
    }
    // The log is closed before it is read, so that the records are complete in the file.
    logrec::close_file();
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    fs::remove(log);
    // Proves that the log holds this session's records; without it the two searches for passwords
    // would also succeed on an empty file.
    EXPECT_NE(text.str().find("Stop -> 200"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find(password), std::string::npos);
    EXPECT_EQ(text.str().find("zle-haslo"), std::string::npos);
}

TEST(OnvifDeadCamera, NothingListeningFailsWithTheTransportText) {
    SessionOptions options;
    options.connect_timeout = 1000ms;
    options.total_timeout = 2000ms;
    // The constructor itself contacts the camera, so a dead address shows up here and not at the
    // first operation.
    const OnvifError e = error_of([&] { Session("127.0.0.43", 8899, "admin", "x", options); });
    EXPECT_EQ(e.kind(), OnvifError::Kind::Transport);
    EXPECT_NE(std::string(e.what()).find("127.0.0.43"), std::string::npos) << e.what();
}

// A camera that takes the connection and never answers: the total time-out ends it.
TEST(OnvifDeadCamera, SilentListenerEndsInTheTimeOut) {
    // A bare socket that listens but never accepts. The kernel completes the connection from the
    // backlog, so the connect time-out is met and only the total time-out can end the request.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; getsockname below writes the choice back into the
    // address, from where the session gets it.
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.44", &address.sin_addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    SessionOptions options;
    options.connect_timeout = 300ms;
    options.total_timeout = 600ms;
    const auto start = std::chrono::steady_clock::now();
    const OnvifError e = error_of([&] { Session("127.0.0.44", ntohs(address.sin_port), "admin", "x", options); });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    close(listener);
    EXPECT_EQ(e.kind(), OnvifError::Kind::Transport);
    // The missing first letter makes the search match both "Timed out" and "timed out".
    EXPECT_NE(std::string(e.what()).find("imed out"), std::string::npos) << e.what();
    // The duration is only recorded, not compared with a limit, so a slow machine does not fail
    // the test.
    RecordProperty("silent_camera_ms", static_cast<int>(took.count()));
}

// --- Service addresses -------------------------------------------------------

TEST(OnvifServiceAddresses, WrongHostInXAddrsKeepsTheTypedHost) {
    // The camera announces its services under a foreign host. The client must take the path from
    // the announcement but keep the host and port it was given, whichever of the two address
    // operations the camera answers.
    struct Case {
        const char* name;
        const char* config;
        const char* media_path;
        const char* ptz_path;
    };
    const Case cases[] = {
        {"capabilities", "answer_services=false", "/cam/media", "/cam/ptz"},
        {"services only", "answer_capabilities=false", "/cam/media", "/cam/ptz"},
        {"odd prefixes, padded XAddrs", "prefixes=odd", "/cam/media", "/cam/ptz"},
        {"neither: defaults", "answer_capabilities=false\nanswer_services=false", "/onvif/media_service",
         "/onvif/ptz_service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = camera_settings();
        // An address reserved for documentation, so it differs from the host under test and stands
        // for no real camera.
        settings.xaddr_host = "192.0.2.1";
        // The last case leaves the camera on its own default paths. With neither operation
        // answered the client can only assume those, so other paths would make the requests after
        // the checks fail.
        const bool defaults = std::string(c.media_path) == "/onvif/media_service";
        if (!defaults) {
            settings.media_path = c.media_path;
            settings.ptz_path = c.ptz_path;
        }
        CamsimRunner cam("127.0.0.45", settings);
        cam.configure(c.config);
        auto session = open(cam);
        const std::string base = "http://127.0.0.45:" + std::to_string(cam.port());
        // Checked before any media or PTZ request, so a wrong host is never contacted.
        ASSERT_EQ(session->service_url(Service::Media), base + c.media_path);
        // An ASSERT leaves the test on a mismatch, which keeps the requests below from going to a
        // wrong host; an EXPECT would carry on.
        ASSERT_EQ(session->service_url(Service::Ptz), base + c.ptz_path);
        EXPECT_EQ(session->get_profiles().size(), 1u);
        EXPECT_TRUE(session->get_configurations().at(0).default_speed);
    }
}

// --- Reply shapes ------------------------------------------------------------

class OnvifPrefixStyles : public ::testing::TestWithParam<const char*> {};

TEST_P(OnvifPrefixStyles, EveryOperationReadsTheSame) {
    auto settings = camera_settings();
    // The blanks around the name must be trimmed by the client, while the one inside stays: "Camhi
    // Tech" is expected.
    settings.manufacturer = "  Camhi Tech ";
    settings.presets = {{"P1", "Brama wjazdowa", {}}};
    CamsimRunner cam("127.0.0.46", settings);
    cam.configure(std::string("prefixes=") + GetParam());
    auto session = open(cam);
    EXPECT_EQ(session->clock().source, ClockReading::Source::Utc);
    EXPECT_EQ(session->get_device_information().manufacturer, "Camhi Tech");
    const auto profiles = session->get_profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].token, "Profile_1");
    const auto configs = session->get_configurations();
    ASSERT_EQ(configs.size(), 1u);
    // The zoom and pan-tilt parts are optional, so they are checked with ASSERT before the next
    // line reads through them.
    ASSERT_TRUE(configs[0].default_speed && configs[0].default_speed->pan_tilt && configs[0].default_speed->zoom);
    EXPECT_EQ(configs[0].default_speed->pan_tilt->space,
              "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace");
    const auto presets = session->get_presets("Profile_1");
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "Brama wjazdowa");
    // The preset already there has the token P1, so the camera names the new one Preset_1, and the
    // client must return that token from the reply.
    EXPECT_EQ(session->set_preset("Profile_1"), "Preset_1");
    // The fault must be readable in both prefix styles too, down to the reason text that names the
    // preset.
    const OnvifError e = error_of([&] { session->goto_preset("Profile_1", "gone"); });
    EXPECT_EQ(e.kind(), OnvifError::Kind::Fault);
    EXPECT_EQ(std::string(e.what()), "No such preset: gone");
}

INSTANTIATE_TEST_SUITE_P(Replies, OnvifPrefixStyles, ::testing::Values("standard", "odd"));

TEST(OnvifReplies, EmptyProfileListAndSpeedTemplates) {
    CamsimRunner cam("127.0.0.47", camera_settings());
    auto session = open(cam);
    cam.configure("profiles=");
    // No profiles is a valid answer and must come back as an empty list, not as an error.
    EXPECT_TRUE(session->get_profiles().empty());

    struct Case {
        const char* setting;
        bool has_speed, pan_tilt, zoom;
    };
    // The flags say what the client should find for each setting. With "none" the whole speed is
    // absent, which differs from a speed whose two parts are missing.
    const Case cases[] = {{"pantilt+zoom", true, true, true},
                          {"pantilt", true, true, false},
                          {"zoom", true, false, true},
                          {"none", false, false, false}};
    for (const Case& c : cases) {
        cam.configure(std::string("default_speed=") + c.setting);
        const auto configs = session->get_configurations();
        ASSERT_EQ(configs.size(), 1u) << c.setting;
        EXPECT_EQ(configs[0].default_speed.has_value(), c.has_speed) << c.setting;
        // Without a speed there is nothing to look into; if one was expected, the line above has
        // already reported the failure.
        if (!configs[0].default_speed) continue;
        EXPECT_EQ(configs[0].default_speed->pan_tilt.has_value(), c.pan_tilt) << c.setting;
        EXPECT_EQ(configs[0].default_speed->zoom.has_value(), c.zoom) << c.setting;
    }
}

TEST(OnvifReplies, PresetsWithoutTokenOrName) {
    CamsimRunner cam("127.0.0.48", camera_settings());
    // In this setting a dash stands for a missing token or name, while nothing after the colon is
    // a name that is present but empty, as in the fourth preset.
    cam.configure("presets=1:Brama;-:bez tokenu;3:-;4:");
    auto session = open(cam);
    const auto presets = session->get_presets("Profile_1");
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0].token, "1");
    EXPECT_EQ(presets[0].name, "Brama");
    EXPECT_FALSE(presets[1].token);
    EXPECT_EQ(presets[1].name, "bez tokenu");
    EXPECT_EQ(presets[2].token, "3");
    EXPECT_FALSE(presets[2].name);
    // Present but empty: the client must keep this apart from the missing name of the third
    // preset.
    EXPECT_EQ(presets[3].name, "");

    // A preset without a token cannot be visited or removed; nothing is sent.
    const std::size_t before = cam.requests().size();
    // The missing token is caught on the client's side, hence the kind Usage rather than Fault,
    // and the request count stays as it was.
    EXPECT_EQ(error_of([&] { session->goto_preset("Profile_1", presets[1].token); }).kind(), OnvifError::Kind::Usage);
    EXPECT_EQ(error_of([&] { session->remove_preset("Profile_1", std::nullopt); }).kind(), OnvifError::Kind::Usage);
    EXPECT_EQ(cam.requests().size(), before);
}

// --- PTZ and presets move the camera -------------------------------------------

TEST(OnvifPtz, MovesStopsAndPresetsReachTheCamera) {
    CamsimRunner cam("127.0.0.49", camera_settings());
    auto session = open(cam);
    // The service addresses have not been asked for yet, so the expected list starts with a
    // GetCapabilities, which is sent once and then remembered.
    const std::size_t before = cam.requests().size();
    session->continuous_move("Profile_1", {Vector2D{0.5, -0.25, std::nullopt}, std::nullopt});
    EXPECT_TRUE(cam.model().moving());
    session->stop("Profile_1", {true, true});
    EXPECT_FALSE(cam.model().moving());
    session->continuous_move("Profile_1", {std::nullopt, Vector1D{-0.5, std::nullopt}});
    EXPECT_TRUE(cam.model().moving());
    // With no axis named the request carries neither flag, logged as none for both, and the zoom
    // must still come to a stop.
    session->stop("Profile_1");
    EXPECT_FALSE(cam.model().moving());

    cam.model().jump_to({0.25, -0.5, 0.75});
    // Stores the position set just before. Moving to the origin next makes sure that a goto
    // without effect cannot pass, since the three values all differ from 0.
    const std::string made = session->set_preset("Profile_1");
    cam.model().jump_to({0, 0, 0});
    session->goto_preset("Profile_1", made);
    const auto at = cam.model().position();
    EXPECT_DOUBLE_EQ(at.pan, 0.25);
    EXPECT_DOUBLE_EQ(at.tilt, -0.5);
    EXPECT_DOUBLE_EQ(at.zoom, 0.75);
    // Naming an existing token overwrites that preset instead of adding one, so the same token
    // must come back; after one removal the list is then empty.
    EXPECT_EQ(session->set_preset("Profile_1", made), made);
    session->remove_preset("Profile_1", made);
    EXPECT_TRUE(session->get_presets("Profile_1").empty());

    const std::vector<std::string> expected = {
        "GetCapabilities => ok",
        "ContinuousMove profile=Profile_1 x=0.5 y=-0.25 zoom=none => ok",
        "Stop profile=Profile_1 pantilt=true zoom=true => ok",
        "ContinuousMove profile=Profile_1 x=none y=none zoom=-0.5 => ok",
        "Stop profile=Profile_1 pantilt=none zoom=none => ok",
        "SetPreset profile=Profile_1 preset=none => ok",
        "GotoPreset profile=Profile_1 preset=" + made + " => ok",
        "SetPreset profile=Profile_1 preset=" + made + " => ok",
        "RemovePreset profile=Profile_1 preset=" + made + " => ok",
        "GetPresets profile=Profile_1 => ok",
    };
    EXPECT_EQ(lines_after(cam.requests(), before), expected);
}

// --- Faults ------------------------------------------------------------------

TEST(OnvifFaults, ReasonReachesTheCallerForEveryOperation) {
    CamsimRunner cam("127.0.0.50", camera_settings());
    cam.configure("presets=P1:Brama");
    auto session = open(cam);
    session->get_profiles();  // resolves the service paths before any fault is set
    // Pairs the operation's name, used to set its fault, with a call that triggers it.
    struct Case {
        const char* operation;
        std::function<void(Session&)> call;
    };
    const Case cases[] = {
        {"GetDeviceInformation", [](Session& s) { s.get_device_information(); }},
        {"GetProfiles", [](Session& s) { s.get_profiles(); }},
        {"GetConfigurations", [](Session& s) { s.get_configurations(); }},
        {"ContinuousMove", [](Session& s) { s.continuous_move("Profile_1", {Vector2D{0.1, 0, {}}, {}}); }},
        {"Stop", [](Session& s) { s.stop("Profile_1", {true, true}); }},
        {"GotoPreset", [](Session& s) { s.goto_preset("Profile_1", "P1"); }},
        {"SetPreset", [](Session& s) { s.set_preset("Profile_1"); }},
        {"RemovePreset", [](Session& s) { s.remove_preset("Profile_1", "P1"); }},
        {"GetPresets", [](Session& s) { s.get_presets("Profile_1"); }},
    };
    for (const Case& c : cases) {
        // The reason differs per operation, so a text left over from an earlier case is noticed.
        // The Polish letters and the markup characters must survive escaping by the camera and
        // unescaping by the client.
        const std::string reason = std::string("Kamera odmówiła: ") + c.operation + " <&>";
        cam.configure(std::string("fault.") + c.operation + "=ter:InvalidArgVal|" + reason);
        const OnvifError e = error_of([&] { c.call(*session); });
        EXPECT_EQ(e.kind(), OnvifError::Kind::Fault) << c.operation;
        EXPECT_EQ(std::string(e.what()), reason) << c.operation;
        EXPECT_EQ(e.fault_subcode(), "ter:InvalidArgVal") << c.operation;
        cam.configure(std::string("fault.") + c.operation + "=");
    }
}

// --- Limits ------------------------------------------------------------------

TEST(OnvifLimits, ReplySizeCap) {
    CamsimRunner cam("127.0.0.51", camera_settings());
    auto session = open(cam);
    // Two million bytes of padding push the reply beyond the default limit of 1048576 bytes, which
    // is reported as a transport error and not as a fault.
    cam.configure("reply_padding=2000000");
    const OnvifError e = error_of([&] { session->get_device_information(); });
    EXPECT_EQ(e.kind(), OnvifError::Kind::Transport);
    EXPECT_STREQ(e.what(), "reply larger than 1048576 bytes");

    // Starts from a copy of the session's current options so that only the limit changes. The new
    // one, 4194304 bytes, leaves room for the padded reply, and the same session must work again
    // after the reply it gave up.
    SessionOptions larger = session->options();
    larger.max_reply_bytes = 4 * 1024 * 1024;
    session->set_options(larger);
    EXPECT_EQ(session->get_device_information().manufacturer, "Camsim");
}

// --- Connections ---------------------------------------------------------------

TEST(OnvifConnections, OneKeptAliveConnectionOrOnePerRequest) {
    // The same eight requests are sent both ways, so only the number of connections may differ: 1
    // when kept alive, 8 when each request opens its own.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh connection per request" : "keep-alive");
        CamsimRunner cam("127.0.0.52", camera_settings());
        SessionOptions options;
        options.fresh_connection_per_request = fresh;
        auto session = open(cam, "secret", options);
        for (int i = 0; i < 3; ++i) {
            session->continuous_move("Profile_1", {Vector2D{0.5, 0, {}}, {}});
            session->stop("Profile_1", {true, true});
        }
        const std::size_t requests = cam.requests().size();
        ASSERT_EQ(requests, 8u);  // GetSystemDateAndTime, GetCapabilities, 3 x (move, stop)
        EXPECT_EQ(cam.connections(), fresh ? requests : 1u);
    }
}

// --- Log records ---------------------------------------------------------------

TEST(OnvifLogRecords, OperationsAndStatusButNoSecrets) {
    namespace fs = std::filesystem;
    const fs::path log = fs::temp_directory_path() / ("onvif-log-" + std::to_string(getpid()) + ".log");
    fs::remove(log);
    ASSERT_TRUE(logrec::open_file(log.string()));
    const std::string password = "Tajne-Haslo-42";
    {
        CamsimRunner cam("127.0.0.53", camera_settings(password));
        // Gives the log one failure that is not about signing in; it is answered with HTTP 400 and
        // must leave both an HTTP record and a SOAP record.
        cam.configure("fault.GotoPreset=ter:NoToken|Preset gone");
        auto session = open(cam, password);
        session->get_profiles();
        session->continuous_move("Profile_1", {Vector2D{0.5, 0, {}}, {}});
        EXPECT_THROW(session->goto_preset("Profile_1", "7"), OnvifError);
        auto wrong = open(cam, "zle-haslo");
        EXPECT_THROW(wrong->get_profiles(), OnvifError);
        // Closed while the camera is still alive, because the requests it kept are compared with
        // the log text further down.
        logrec::close_file();

        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        const std::string records = text.str();
        fs::remove(log);
        const std::string base = "http://127.0.0.53:" + std::to_string(cam.port());
        // The last two entries are wrapped in std::string because a braced list in a range-for
        // needs elements of one type, and the first three are already strings.
        for (const std::string& expected :
             {"DEBUG:onvif.http:POST " + base + "/onvif/media_service GetProfiles -> 200",
              "DEBUG:onvif.http:POST " + base + "/onvif/ptz_service ContinuousMove -> 200",
              "DEBUG:onvif.http:POST " + base + "/onvif/ptz_service GotoPreset -> 400",
              std::string("DEBUG:onvif.soap:GotoPreset: failed: Preset gone"),
              std::string("DEBUG:onvif.soap:GetCapabilities: failed: Sender not authorized")})
            EXPECT_NE(records.find(expected), std::string::npos) << expected << "\n" << records;

        EXPECT_EQ(records.find(password), std::string::npos);
        EXPECT_EQ(records.find("zle-haslo"), std::string::npos);
        // Every digest and nonce that went out must stay out of the log.
        int secrets = 0;
        // Takes the real values out of the requests the camera received, instead of searching for
        // a pattern, so a leak in any surrounding text is found.
        for (const auto& r : cam.camera().requests()) {
            for (const char* tag : {"Password", "Nonce"}) {
                // The tag is left open because attributes may follow its name; the value starts
                // after the next closing bracket. Unsigned requests have no such tag and are
                // skipped.
                const std::string open_tag = std::string("<wsse:") + tag;
                const auto at = r.request.find(open_tag);
                if (at == std::string::npos) continue;
                const auto begin = r.request.find('>', at) + 1;
                const std::string value = r.request.substr(begin, r.request.find('<', begin) - begin);
                ++secrets;
                EXPECT_EQ(records.find(value), std::string::npos) << tag << " " << value;
            }
        }
        // Guards against a loop that finds nothing. The first session signs four requests and the
        // second signs GetCapabilities twice, with a digest and a nonce in each: 6 x 2 = 12.
        EXPECT_GT(secrets, 8);
    }
}

}  // namespace
}  // namespace kavrel::onvif

// --- What the camera offers beyond ContinuousMove --------------------------

namespace kavrel::onvif {
namespace {

// Checks both what the camera announces and what it does: the announcement must agree between the
// node and the configuration options, and a move that is not offered must be refused.
TEST(OnvifPtzSpaces, RelativeMoveInTheFieldOfViewIsSeenWhereOfferedAndMovesTheCamera) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        auto settings = camera_settings();
        settings.relative_move = offered;
        settings.lens = {60, 15};
        testing::CamsimRunner cam("127.0.0.202", settings);
        auto session = open(cam);
        const auto nodes = session->get_nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].token, "PTZNode_1");
        EXPECT_EQ(offers_fov_relative_move(nodes[0].spaces), offered);
        EXPECT_EQ(offers_relative_zoom(nodes[0].spaces), offered);
        EXPECT_FALSE(nodes[0].spaces.continuous_pan_tilt.empty());
        // The options are asked for with the token of the camera's first configuration; at()
        // throws if the list is empty, which fails the test instead of reading past the end.
        const PtzSpaces options = session->get_configuration_options(session->get_configurations().at(0).token);
        EXPECT_EQ(offers_fov_relative_move(options), offered);

        // x = 1: the picture's right edge to the middle, half of 60 degrees = 1/6 of a pan unit.
        const PtzVector right_edge{Vector2D{1.0, 0, kFovTranslationSpace}, std::nullopt};
        if (!offered) {
            EXPECT_EQ(error_of([&] { session->relative_move("Profile_1", right_edge); }).kind(),
                      OnvifError::Kind::Fault);
            continue;
        }
        session->relative_move("Profile_1", right_edge);
        // The move takes time in the model, so the test waits for its end. The deadline keeps a
        // move that never ends from hanging the run; the position check then fails.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (cam.model().moving() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        // A pan unit is 180 degrees here, so 30 degrees come to 30 / 180 = 0.1667. The tolerance
        // is tight enough to show a move that stopped short.
        EXPECT_NEAR(cam.model().position().pan, 1.0 / 6, 1e-9);
        EXPECT_NE(cam.requests().back().find("RelativeMove profile=Profile_1 x=1 y=0 zoom=none => ok"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kavrel::onvif
