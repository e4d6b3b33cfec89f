// Every request the client builds, and every reply the simulated camera gives,
// validated against the official ONVIF schemas.
#include <gtest/gtest.h>

#include <chrono>

#include "onvif/envelope.h"
#include "onvif/openssl_crypto.h"
#include "onvif/requests.h"
#include "camera_service.h"
#include "validator.h"

namespace kavrel::onvif {
namespace {

using testing::validate_soap;

// The nonce is drawn anew per call and Created is the present time plus skew, so two envelopes for
// one request differ. The user is fixed to admin, and the default password is the one the
// simulated camera is given below, so passing another password is how a refused sign-in is made.
std::string signed_envelope(const Request& r, const std::string& password = "secret",
                            std::chrono::seconds skew = std::chrono::seconds{0}) {
    return build_envelope(r, make_username_token("admin", password, random_nonce(),
                                                 std::chrono::system_clock::now() + skew, openssl_sha1));
}

// Both validity tests walk this list: one validates the requests themselves, the other also hands
// them to the simulated camera in this order. A request added here must be answered with 200
// there, unless it is a GotoPreset, which that test exempts.
std::vector<Request> every_request() {
    std::vector<Request> all;
    all.push_back(request::get_system_date_and_time());
    all.push_back(request::get_capabilities());
    all.push_back(request::get_services());
    all.push_back(request::get_device_information());
    all.push_back(request::get_profiles());
    all.push_back(request::get_configurations());
    // Both axes, then pan and tilt alone, then zoom alone, with the space given or left out, so
    // that optional elements and attributes are validated both present and absent.
    all.push_back(request::continuous_move("Profile_1", {Vector2D{0.5, -0.25, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"}, Vector1D{0, std::nullopt}}));
    all.push_back(request::continuous_move("Profile_1", {Vector2D{-1, 0, std::nullopt}, std::nullopt}));
    all.push_back(request::continuous_move("Profile_1", {std::nullopt, Vector1D{0.1, std::nullopt}}));
    // An axis flag can be absent, true or false, and absent is not the same as false: the third
    // call gives one axis as false and leaves the other out.
    all.push_back(request::stop("Profile_1", {}));
    all.push_back(request::stop("Profile_1", {true, true}));
    all.push_back(request::stop("Profile_1", {false, std::nullopt}));
    all.push_back(request::goto_preset("Profile_1", "Wejście"));
    // Must come before the two requests that name Preset_2: the camera in the reply test starts
    // with the tokens Preset_1 and Preset_3 only, yet is expected to answer those two with 200.
    all.push_back(request::set_preset("Profile_1", std::nullopt));
    all.push_back(request::set_preset("Profile_1", "Preset_2"));
    all.push_back(request::remove_preset("Profile_1", "Preset_2"));
    all.push_back(request::get_presets("Profile_1"));
    all.push_back(request::get_nodes());
    all.push_back(request::get_configuration_options("PTZConfig_1"));
    all.push_back(request::relative_move(
        "Profile_1", {Vector2D{0.4, -0.2, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"},
                      Vector1D{0.25, "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace"}}));
    all.push_back(request::relative_move("Profile_1", {std::nullopt, Vector1D{-0.1, std::nullopt}}));
    return all;
}

TEST(OnvifSchemaValidation, EveryClientRequestIsValid) {
    std::vector<std::pair<std::string, std::string>> files;
    int n = 0;
    for (const Request& r : every_request()) {
        // The clock request goes without a token, because a client needs its answer before it can
        // stamp a Created the camera accepts.
        const bool sign = r.operation != "GetSystemDateAndTime";
        // Operations repeat in the list, so the running number keeps the names apart: the three
        // moves become 7-, 8- and 9-ContinuousMove.xml.
        files.emplace_back(std::to_string(++n) + "-" + r.operation + ".xml",
                           sign ? signed_envelope(r) : build_envelope(r, std::nullopt));
    }
    const auto result = validate_soap(files);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // The exit code alone would not show a file that was passed over, so the validator's output
    // must name each one as OK.
    for (const auto& [name, text] : files) EXPECT_NE(result.output.find(name + ": OK"), std::string::npos) << name;
}

// The validator must be able to say no, or the test above proves nothing.
TEST(OnvifSchemaValidation, ValidatorRefusesABrokenRequest) {
    std::string text = signed_envelope(request::continuous_move("P", {Vector2D{0.5, 0.5, std::nullopt}, std::nullopt}));
    // The search text is 7 characters long, hence the count. A decimal comma is no valid schema
    // number. If the builder ever wrote the attribute differently, find would give npos and
    // replace would throw, so the test cannot pass on an unbroken request.
    text.replace(text.find("x=\"0.5\""), 7, "x=\"0,5\"");
    const auto result = validate_soap({{"comma.xml", text}});
    EXPECT_NE(result.exit_code, 0) << result.output;
}

class OnvifCamsimReplies : public ::testing::TestWithParam<camsim::onvif::PrefixStyle> {};

TEST_P(OnvifCamsimReplies, EveryReplyIsValid) {
    camsim::onvif::Settings settings;
    settings.password = "secret";
    settings.prefixes = GetParam();
    settings.profiles = {"Profile_1", "Profile_2"};
    // One complete preset, one without a token and one without a name, so the replies are
    // validated with these optional parts missing.
    settings.presets = {{"Preset_1", "Brama", {}}, {std::nullopt, "bez tokenu", {}}, {"Preset_3", std::nullopt, {}}};
    settings.reply_padding = 64;
    settings.relative_move = true;
    camsim::PtzModel model;
    camsim::onvif::CameraService camera(settings, model, "127.0.0.1", 8899);

    std::vector<std::pair<std::string, std::string>> files;
    // Calls the camera's handler directly, with no HTTP server between, and keeps the reply body
    // for the validation at the end. The answer is returned so that the caller can check the
    // status where it matters.
    auto send = [&](const Request& r, const std::string& path, const std::string& envelope) {
        const auto answer = camera.handle(path, soap_content_type(r.action), envelope, 1);
        files.emplace_back(std::to_string(files.size() + 1) + "-" + r.operation + ".xml", answer.body);
        return answer;
    };
    for (const Request& r : every_request()) {
        const std::string path = r.service == Service::Device ? "/onvif/device_service"
                                 : r.service == Service::Media ? "/onvif/media_service"
                                                               : "/onvif/ptz_service";
        const bool sign = r.operation != "GetSystemDateAndTime";
        const auto answer = send(r, path, sign ? signed_envelope(r) : build_envelope(r, std::nullopt));
        // GotoPreset "Wejście" and the second SetPreset/RemovePreset name unknown presets: faults are replies too.
        if (r.operation != "GotoPreset") {
            EXPECT_EQ(answer.status, 200) << r.operation << "\n" << answer.body;
        }
    }
    // Faults: a refused sign-in and one made on demand.
    send(request::get_profiles(), "/onvif/media_service", signed_envelope(request::get_profiles(), "wrong"));
    // ... and refused as gSOAP-based cameras do, with a WS-Security fault code.
    camera.update([](camsim::onvif::Settings& s) { s.sign_in_fault = camsim::onvif::SignInFault::Wsse; });
    send(request::get_profiles(), "/onvif/media_service", signed_envelope(request::get_profiles(), "wrong"));
    camera.update([](camsim::onvif::Settings& s) { s.sign_in_fault = camsim::onvif::SignInFault::Onvif; });
    // One change prepares the three requests that follow: a fault for GetPresets, an empty profile
    // list, and a configuration without a default speed.
    camera.update([](camsim::onvif::Settings& s) {
        s.faults["GetPresets"] = {"ter:InvalidArgVal", "Brak presetów"};
        s.profiles.clear();
        s.default_speed = camsim::onvif::SpeedTemplate::Absent;
    });
    send(request::get_presets("Profile_1"), "/onvif/ptz_service", signed_envelope(request::get_presets("Profile_1")));
    send(request::get_profiles(), "/onvif/media_service", signed_envelope(request::get_profiles()));
    send(request::get_configurations(), "/onvif/ptz_service", signed_envelope(request::get_configurations()));
    // A camera without RelativeMove: its node, options and refusal.
    camera.update([](camsim::onvif::Settings& s) { s.relative_move = false; s.profiles = {"Profile_1"}; });
    // The statuses are not checked here, as the last of the three is meant to be refused; only the
    // validity of the reply bodies counts.
    for (const Request& r : {request::get_nodes(), request::get_configuration_options("PTZConfig_1"),
                             request::relative_move("Profile_1", {Vector2D{0.5, 0, std::nullopt}, std::nullopt})})
        send(r, "/onvif/ptz_service", signed_envelope(r));

    const auto result = validate_soap(files);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    for (const auto& [name, text] : files)
        EXPECT_NE(result.output.find(name + ": OK"), std::string::npos) << name << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Prefixes, OnvifCamsimReplies,
                         ::testing::Values(camsim::onvif::PrefixStyle::Standard, camsim::onvif::PrefixStyle::Odd),
                         [](const auto& info) {
                             return info.param == camsim::onvif::PrefixStyle::Odd ? "odd" : "standard";
                         });

}  // namespace
}  // namespace kavrel::onvif
