// What each request carries, read back from the serialized envelope.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "onvif/envelope.h"
#include "onvif/error.h"
#include "onvif/requests.h"
#include "onvif/xml_read.h"

namespace kavrel::onvif {
namespace {

// op is a handle into doc and is valid only while doc exists, so the two travel together. An
// xml_document cannot be copied, hence the unique_ptr that sent() returns.
struct Parsed {
    pugi::xml_document doc;
    pugi::xml_node op;
};

// Serializes with a token and parses the result back: what the camera would read.
std::unique_ptr<Parsed> sent(const Request& r) {
    auto p = std::make_unique<Parsed>();
    // Fixed values, not a real digest; SecurityHeaderOnlyWhenSigned reads the same strings back,
    // so change both together.
    const UsernameToken token{"admin", "ZGlnZXN0", "bm9uY2U=", "2025-01-01T00:00:00Z"};
    const std::string text = build_envelope(r, token);
    // load_string parses its own copy, so text may go away on return. An ASSERT cannot be used in
    // a function that returns a value.
    EXPECT_TRUE(p->doc.load_string(text.c_str())) << text;
    p->op = first_element(child(p->doc.document_element(), "Body"));
    return p;
}

// Ties four things together for each request: the service it goes to, its action, its operation
// name and the element that is really serialized. The action must end in the operation name, and
// the Body must hold an element of that name.
TEST(OnvifRequests, ServiceActionAndOperation) {
    struct Case {
        Request r;
        Service service;
        const char* action;
    };
    Case cases[] = {
        {request::get_system_date_and_time(), Service::Device, "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime"},
        {request::get_capabilities(), Service::Device, "http://www.onvif.org/ver10/device/wsdl/GetCapabilities"},
        {request::get_services(), Service::Device, "http://www.onvif.org/ver10/device/wsdl/GetServices"},
        {request::get_device_information(), Service::Device, "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation"},
        {request::get_profiles(), Service::Media, "http://www.onvif.org/ver10/media/wsdl/GetProfiles"},
        {request::get_configurations(), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/GetConfigurations"},
        {request::continuous_move("P", {}), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove"},
        {request::stop("P", {}), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/Stop"},
        {request::goto_preset("P", "T"), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/GotoPreset"},
        {request::set_preset("P", std::nullopt), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/SetPreset"},
        {request::remove_preset("P", "T"), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/RemovePreset"},
        {request::get_presets("P"), Service::Ptz, "http://www.onvif.org/ver20/ptz/wsdl/GetPresets"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.service, c.service) << c.action;
        EXPECT_EQ(c.r.action, c.action);
        EXPECT_EQ(std::string(c.action).ends_with("/" + c.r.operation), true) << c.action;
        // The temporary from sent() lives to the end of this statement, so the name it points to
        // can still be read.
        EXPECT_EQ(local_name(sent(c.r)->op.name()), c.r.operation);
    }
    EXPECT_EQ(soap_content_type("urn:a"), "application/soap+xml; charset=utf-8; action=\"urn:a\"");
}

TEST(OnvifRequests, ContinuousMoveCarriesOnlyThePartsGiven) {
    // v is the input. pan_tilt (x, then y) and zoom are the expected attribute texts, and nullopt
    // means that the element must be absent.
    struct Case {
        const char* name;
        PtzSpeed v;
        std::optional<std::pair<std::string, std::string>> pan_tilt;
        std::optional<std::string> zoom;
    };
    // A zoom of 0 is sent as "0", which is different from sending no Zoom. Negative zero must be
    // written "0" and not "-0". With no axis at all, Velocity is still there, only empty.
    const Case cases[] = {
        {"both", {Vector2D{0.5, -0.25, "urn:space"}, Vector1D{0, std::nullopt}}, std::pair{"0.5", "-0.25"}, "0"},
        {"pan only", {Vector2D{-1, 0, std::nullopt}, std::nullopt}, std::pair{"-1", "0"}, std::nullopt},
        {"zoom only", {std::nullopt, Vector1D{0.1, std::nullopt}}, std::nullopt, "0.1"},
        {"negative zero", {Vector2D{-0.0, 0.3, std::nullopt}, std::nullopt}, std::pair{"0", "0.3"}, std::nullopt},
        {"empty", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto p = sent(request::continuous_move("Profile_0", c.v));
        EXPECT_EQ(child_text(p->op, "ProfileToken"), "Profile_0") << c.name;
        const pugi::xml_node velocity = child(p->op, "Velocity");
        ASSERT_TRUE(velocity) << c.name;
        const pugi::xml_node pt = child(velocity, "PanTilt");
        // Presence is compared in both directions, and the attributes are read only when the
        // element is both expected and there.
        EXPECT_EQ(bool(pt), bool(c.pan_tilt)) << c.name;
        if (c.pan_tilt && pt) {
            EXPECT_EQ(attribute(pt, "x"), c.pan_tilt->first) << c.name;
            EXPECT_EQ(attribute(pt, "y"), c.pan_tilt->second) << c.name;
            // Both sides are optional: without a space in the speed, the attribute must be missing
            // altogether and not be sent empty.
            EXPECT_EQ(attribute(pt, "space"), c.v.pan_tilt->space) << c.name;
        }
        const pugi::xml_node z = child(velocity, "Zoom");
        EXPECT_EQ(bool(z), bool(c.zoom)) << c.name;
        if (c.zoom && z) {
            EXPECT_EQ(attribute(z, "x"), c.zoom) << c.name;
        }
        // No row may produce a Timeout element.
        EXPECT_FALSE(child(p->op, "Timeout")) << c.name;
    }
}

// The error comes while the request is being built, before anything is serialized. A single bad
// coordinate is enough, on either axis.
TEST(OnvifRequests, ContinuousMoveRefusesNonFiniteSpeeds) {
    EXPECT_THROW(request::continuous_move("P", {Vector2D{NAN, 0, {}}, {}}), OnvifError);
    EXPECT_THROW(request::continuous_move("P", {{}, Vector1D{INFINITY, {}}}), OnvifError);
}

TEST(OnvifRequests, NumbersIgnoreTheLocale) {
    // A German or Polish locale must not turn 0.5 into "0,5".
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned earlier.
    const std::string saved = previous ? previous : "C";
    // German is tried only if the Polish locale is not installed. A failed setlocale returns null
    // and leaves the locale as it was.
    const bool switched = std::setlocale(LC_ALL, "pl_PL.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(format_decimal(0.5), "0.5");
    EXPECT_EQ(format_decimal(-0.75), "-0.75");
    EXPECT_EQ(format_decimal(1), "1");
    // The locale belongs to the whole process, so it must be put back for the tests that follow.
    // The checks above are non-fatal, so this line is reached even when one fails.
    std::setlocale(LC_ALL, saved.c_str());
    if (!switched) GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale only";
}

TEST(OnvifRequests, StopFlagsOnlyWhenGiven) {
    struct Case {
        StopAxes axes;
        std::optional<std::string> pan_tilt, zoom;
    };
    // An explicit false is sent as "false", which is not the same as leaving the flag out.
    const Case cases[] = {{{}, std::nullopt, std::nullopt},
                          {{true, true}, "true", "true"},
                          {{false, std::nullopt}, "false", std::nullopt},
                          {{std::nullopt, true}, std::nullopt, "true"}};
    for (const Case& c : cases) {
        const auto p = sent(request::stop("P", c.axes));
        EXPECT_EQ(child_text(p->op, "PanTilt"), c.pan_tilt);
        EXPECT_EQ(child_text(p->op, "Zoom"), c.zoom);
    }
}

TEST(OnvifRequests, TokensAndNamesAreTextNotMarkup) {
    // Holds a closing tag, a new element, a ready-made entity, quotes and a lone bracket. After
    // writing and parsing, the same characters must come back: the entity stays five characters
    // and does not shrink to a bare ampersand.
    const std::string hostile = "A</tptz:ProfileToken><tptz:Evil/>&amp;\"'<";
    const auto p = sent(request::goto_preset(hostile, "Wejście ąę"));
    EXPECT_EQ(std::string(child(p->op, "ProfileToken").text().get()), hostile);
    EXPECT_EQ(child_text(p->op, "PresetToken"), "Wejście ąę");
    // Had the closing tag taken effect, Evil would now be a sibling of ProfileToken.
    EXPECT_FALSE(child(p->op, "Evil"));
}

// Without a token, set_preset must send no PresetToken element at all, not even an empty one.
TEST(OnvifRequests, PresetRequests) {
    const auto without = sent(request::set_preset("P", std::nullopt));
    EXPECT_FALSE(child(without->op, "PresetToken"));
    EXPECT_FALSE(child(without->op, "PresetName"));
    const auto with = sent(request::set_preset("P", "7"));
    EXPECT_EQ(child_text(with->op, "PresetToken"), "7");
    const auto remove = sent(request::remove_preset("P", "7"));
    EXPECT_EQ(child_text(remove->op, "ProfileToken"), "P");
    EXPECT_EQ(child_text(remove->op, "PresetToken"), "7");
    EXPECT_EQ(child_text(sent(request::get_presets("Q"))->op, "ProfileToken"), "Q");
}

TEST(OnvifEnvelope, SecurityHeaderOnlyWhenSigned) {
    const Request r = request::get_system_date_and_time();
    pugi::xml_document unsigned_doc;
    ASSERT_TRUE(unsigned_doc.load_string(build_envelope(r, std::nullopt).c_str()));
    // Without a token the whole Header is left out, not just the Security part inside it.
    EXPECT_FALSE(child(unsigned_doc.document_element(), "Header"));

    const auto p = sent(r);
    const pugi::xml_node token =
        child(child(child(p->doc.document_element(), "Header"), "Security"), "UsernameToken");
    EXPECT_EQ(child_text(token, "Username"), "admin");
    EXPECT_EQ(child_text(token, "Password"), "ZGlnZXN0");
    // Only the end of the Type is checked; it marks the password as a digest and not as plain
    // text.
    EXPECT_TRUE(std::string(child(token, "Password").attribute("Type").value()).ends_with("#PasswordDigest"));
    EXPECT_EQ(child_text(token, "Nonce"), "bm9uY2U=");
    EXPECT_EQ(child_text(token, "Created"), "2025-01-01T00:00:00Z");
}

}  // namespace
}  // namespace kavrel::onvif
