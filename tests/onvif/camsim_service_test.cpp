// The simulated camera's own rules, driven without HTTP: its sign-in checks,
// its service paths and its settings text.
#include <gtest/gtest.h>

#include <chrono>

#include "onvif/envelope.h"
#include "onvif/openssl_crypto.h"
#include "onvif/requests.h"
#include "camera_service.h"
#include "http_digest.h"

namespace kavrel::onvif {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh camera and calls it directly. sign() builds a signed envelope; outcome()
// hands it to the camera and reads the result from the camera's own request log, so a test can
// compare the logged reason instead of reply XML.
class OnvifCamsimRules : public ::testing::Test {
protected:
    OnvifCamsimRules() : camera_(settings(), model_, "127.0.0.1", 8899) {}

    // Static, because the constructor calls it while camera_ is still being built. Only the
    // password is set; the user admin that the tests sign in with comes from the defaults.
    static camsim::onvif::Settings settings() {
        camsim::onvif::Settings s;
        s.password = "secret";
        return s;
    }

    // The skew moves the token's Created time away from this machine's clock: -360s gives a token
    // that looks six minutes old. The nonce comes from the caller, so a test can choose between a
    // fresh one and a repeated one.
    std::string sign(const Request& r, const std::string& user, const std::string& password,
                     std::chrono::seconds skew, const std::string& nonce) {
        return build_envelope(r, make_username_token(user, password, nonce, std::chrono::system_clock::now() + skew,
                                                     openssl_sha1));
    }

    std::string outcome(const std::string& path, const std::string& body,
                        const std::string& type = "application/soap+xml; charset=utf-8") {
        // The reply is dropped. The request is in the log by the time handle() returns, so the
        // last entry belongs to this call.
        camera_.handle(path, type, body, 1);
        return camera_.requests().back().outcome;
    }

    camsim::PtzModel model_;
    camsim::onvif::CameraService camera_;
};

TEST_F(OnvifCamsimRules, SignInChecks) {
    const Request r = request::get_profiles();
    const std::string media = "/onvif/media_service";
    struct Case {
        const char* name;
        std::string user, password;
        std::chrono::seconds skew;
        const char* expected;
    };
    // Expected texts are compared as prefixes, since the Created refusals go on with more text.
    // The cases bracket the accepted window: 240 s ahead is inside, 360 s late and 7200 s ahead
    // are outside. The wrong password differs from the right one only in case.
    const Case cases[] = {
        {"good", "admin", "secret", 0s, "ok"},
        {"4 minutes ahead", "admin", "secret", 240s, "ok"},
        {"wrong password", "admin", "Secret", 0s, "ter:NotAuthorized (wrong user or password)"},
        {"wrong user", "root", "secret", 0s, "ter:NotAuthorized (wrong user or password)"},
        {"6 minutes late", "admin", "secret", -360s, "ter:NotAuthorized (Created "},
        {"2 hours ahead", "admin", "secret", 7200s, "ter:NotAuthorized (Created "},
    };
    // A fresh nonce for each case keeps the replay check from being the reason for a refusal.
    for (const Case& c : cases)
        EXPECT_TRUE(outcome(media, sign(r, c.user, c.password, c.skew, random_nonce())).starts_with(c.expected))
            << c.name << ": " << camera_.requests().back().outcome;

    // The same bytes go out twice: the first use is accepted and its nonce remembered, the second
    // is refused although its password and time are still good.
    const std::string once = sign(r, "admin", "secret", 0s, random_nonce());
    EXPECT_EQ(outcome(media, once), "ok");
    EXPECT_EQ(outcome(media, once), "ter:NotAuthorized (nonce used before)");
    EXPECT_EQ(outcome(media, build_envelope(r, std::nullopt)), "ter:NotAuthorized (no UsernameToken)");
}

TEST_F(OnvifCamsimRules, CameraClockOffsetMovesTheWindow) {
    // With the camera two hours ahead, a token stamped with this machine's time is 7200 s old to
    // it and is refused, while one stamped 7200 s ahead matches the camera's clock.
    camera_.update([](camsim::onvif::Settings& s) { s.clock_offset = 7200s; });
    const Request r = request::get_device_information();
    EXPECT_TRUE(outcome("/onvif/device_service", sign(r, "admin", "secret", 0s, random_nonce()))
                    .starts_with("ter:NotAuthorized (Created"));
    EXPECT_EQ(outcome("/onvif/device_service", sign(r, "admin", "secret", 7200s, random_nonce())), "ok");
}

TEST_F(OnvifCamsimRules, OperationsOnlyAtTheirService) {
    const Request ptz = request::get_configurations();
    // One body, and so one nonce, serves all the requests below. The last expects ok, which holds
    // only while the refusals before it leave the nonce unused: remembering it before the path,
    // content type and version checks would turn that ok into a replay refusal.
    const std::string body = sign(ptz, "admin", "secret", 0s, random_nonce());
    EXPECT_EQ(outcome("/onvif/media_service", body), "ter:ActionNotSupported (wrong service)");
    EXPECT_EQ(outcome("/elsewhere", body), "ter:ActionNotSupported (unknown path)");
    EXPECT_EQ(outcome("/onvif/ptz_service", body, "text/xml"), "Sender (wrong content type)");
    EXPECT_EQ(outcome("/onvif/ptz_service", "<unclosed"), "ter:WellFormed (bad XML)");
    std::string soap11 = body;
    // 39 is the length of the SOAP 1.2 namespace that is replaced, so the closing quote after it
    // stays in place.
    soap11.replace(soap11.find("http://www.w3.org/2003/05/soap-envelope"), 39,
                   "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_EQ(outcome("/onvif/ptz_service", soap11), "VersionMismatch (not SOAP 1.2)");
    EXPECT_EQ(outcome("/onvif/ptz_service", body), "ok");
}

// The known answer of RFC 2617 section 3.5 (MD5, qop=auth), then what a strict server refuses.
TEST(OnvifCamsimHttpDigest, ChecksTheAnswerToItsOwnChallenge) {
    // One gate serves all the cases, because it has to remember the nonce it issued and the counts
    // it has accepted.
    camsim::onvif::DigestGate gate("testrealm@host.com");
    // The nonce is handed to challenge() so that the known answer can match. The same call makes
    // it a nonce the gate has issued, unlike the 0123 in the table.
    const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    EXPECT_NE(gate.challenge(nonce).find("qop=\"auth\""), std::string::npos);
    // The defaults fit the known answer, so a case names only what it spoils. The response is not
    // recalculated here: it is right just for the default target and nonce.
    auto answer = [&](const std::string& nc, const std::string& response, const std::string& uri = "/dir/index.html",
                      const std::string& nonce_sent = "dcd98b7102dd2f0e8b11d0f600bfb0c093") {
        return "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"" + nonce_sent + "\", uri=\"" + uri +
               "\", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\", response=\"" + response +
               "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    };
    const std::string right = "6629fae49393a05397450978507c4ef1";
    struct Case {
        const char* name;
        std::string authorization;
        const char* password;
        const char* expected;
    };
    // Order matters: the second case is a replay only because the first has spent count 00000001.
    // The later Digest cases send that spent count too and still expect their own reasons, so the
    // gate has to test the response, the target and the nonce before the count.
    const Case cases[] = {
        {"the known answer", answer("00000001", right), "Circle Of Life", ""},
        {"the same nonce count again", answer("00000001", right), "Circle Of Life", "nonce count used before"},
        {"another password", answer("00000001", right), "circle of life", "wrong response (user or password)"},
        {"another request target", answer("00000001", right, "/other"), "Circle Of Life",
         "uri /other is not the request's"},
        {"a nonce never issued", answer("00000001", right, "/dir/index.html", "0123"), "Circle Of Life",
         "nonce not ours"},
        {"Basic", "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "Circle Of Life", "not Digest: Basic"},
        {"none", "", "Circle Of Life", "no Authorization"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gate.check("GET", "/dir/index.html", c.authorization, "Mufasa", c.password), c.expected) << c.name;
    EXPECT_EQ(camsim::onvif::authorization_scheme("Digest username=\"x\""), "Digest");
}

TEST_F(OnvifCamsimRules, RefusedSignInInTheWsSecurityStyles) {
    const Request r = request::get_profiles();
    struct Case {
        const char* setting;
        int status;
        const char* code;
    };
    // The styles ter and wsse differ in the subcode and share status 400. The style wsse-soap11
    // answers with a faultcode element and status 500, even though the request is SOAP 1.2.
    const Case cases[] = {
        {"ter", 400, ">ter:NotAuthorized</s:Value>"},
        {"wsse", 400, "<s:Subcode><s:Value>wsse:FailedAuthentication</s:Value>"},
        {"wsse-soap11", 500, "<faultcode>wsse:FailedAuthentication</faultcode>"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(camera_.apply_settings_text(std::string("sign_in_fault=") + c.setting), "");
        // handle() is called directly because outcome() drops the reply, and here its status and
        // body are what counts.
        const auto answer = camera_.handle("/onvif/media_service", "application/soap+xml",
                                           sign(r, "admin", "wrong", 0s, random_nonce()), 1);
        EXPECT_EQ(answer.status, c.status) << c.setting;
        EXPECT_NE(answer.body.find(c.code), std::string::npos) << c.setting << "\n" << answer.body;
    }
}

TEST(OnvifCamsimSettings, TextFormRoundTrips) {
    camsim::onvif::Settings s;
    // In a preset the part before the colon is the token and the part after it the name. A lone -
    // means absent, so 3:- has no name while 4: has an empty one; the checks below keep the two
    // apart.
    const std::string text =
        "clock_offset=-3600\nmanufacturer=Camhi\nprofiles=A,B\ndefault_speed=zoom\n"
        "presets=1:Brama;-:bez tokenu;3:-;4:\nfault.Stop=ter:Busy|Zajęta\nxaddr_host=192.0.2.1\n"
        "prefixes=odd\nreply_padding=10\nanswer_services=false\nhttp_auth=digest\nsign_in_fault=wsse-soap11\n";
    ASSERT_EQ(camsim::onvif::apply_settings_text(s, text), "");
    EXPECT_EQ(s.clock_offset, -3600s);
    EXPECT_EQ(s.profiles, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(s.presets.size(), 4u);
    EXPECT_FALSE(s.presets[1].token);
    EXPECT_FALSE(s.presets[2].name);
    EXPECT_EQ(s.presets[3].name, "");
    EXPECT_EQ(s.faults.at("Stop").reason, "Zajęta");
    EXPECT_TRUE(s.http_digest);
    EXPECT_EQ(s.sign_in_fault, camsim::onvif::SignInFault::WsseSoap11);

    // The settings are compared through their text: what describe() writes must be accepted by the
    // parser and lead to the same text again.
    camsim::onvif::Settings again;
    ASSERT_EQ(camsim::onvif::apply_settings_text(again, camsim::onvif::describe(s)), "");
    EXPECT_EQ(camsim::onvif::describe(again), camsim::onvif::describe(s));

    for (const char* bad : {"clock_offset=soon", "default_speed=fast", "presets=nocolon", "colour=red",
                            "media_path=relative", "answer_services=maybe", "fault.Stop=nobar", "http_auth=basic",
                            "sign_in_fault=soap"})
        EXPECT_NE(camsim::onvif::apply_settings_text(s, bad), "") << bad;
    // An empty value is valid here and gives an empty list, not a list with one empty name.
    EXPECT_TRUE(camsim::onvif::apply_settings_text(s, "profiles=").empty());
    EXPECT_TRUE(s.profiles.empty());
}

TEST(OnvifCamsimSettings, APresetMayStandSomewhereElseThanHome) {
    camsim::onvif::Settings s;
    // After the @ come pan, tilt and an optional zoom. P1 gives two numbers, P2 three, and P3
    // none, so its pan is 0. One number, four numbers or a word in place of a number are refused
    // below.
    ASSERT_EQ(camsim::onvif::apply_settings_text(s, "presets=P1:Gate@0.5,-0.25;P2:Far@-1,1,0.75;P3:Home"), "");
    ASSERT_EQ(s.presets.size(), 3u);
    EXPECT_EQ(s.presets[0].name, "Gate");
    // Halves and quarters are exact in binary, so these comparisons need no tolerance.
    EXPECT_EQ(s.presets[0].position.pan, 0.5);
    EXPECT_EQ(s.presets[0].position.tilt, -0.25);
    EXPECT_EQ(s.presets[1].position.zoom, 0.75);
    EXPECT_EQ(s.presets[2].position.pan, 0.0);
    for (const char* bad : {"presets=P1:Gate@x,1", "presets=P1:Gate@1", "presets=P1:Gate@1,2,3,4"})
        EXPECT_NE(camsim::onvif::apply_settings_text(s, bad), "") << bad;
}

}  // namespace
}  // namespace kavrel::onvif
