// The client against a server that answers every request with the same wrong reply:
// each operation ends in a readable OnvifError, never in empty success.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "onvif/error.h"
#include "onvif/session.h"
#include "hostile_http_server.h"

namespace kavrel::onvif {
namespace {

using kavrel::testing::HostileHttpServer;
using kavrel::testing::HostileReply;

// Puts the text into a SOAP 1.2 envelope as it is, without escaping or checking, so a caller can
// pass content that is wrong on purpose.
std::string envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<s:Body>" +
           body + "</s:Body></s:Envelope>";
}

std::string nested(int depth) {
    std::string text;
    // Each level takes 7 characters, 3 to open and 4 to close, so 120000 levels make 840000.
    text.reserve(static_cast<std::size_t>(depth) * 7);
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// Each entity after the first is ten of the one before: a is 10 characters, b 100, c 1000 and d
// 10000. The test expects an error about the document type declaration itself, not a Manufacturer
// filled with the expanded text.
const std::string kEntityBomb =
    "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\">"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
    "<GetDeviceInformationResponse><Manufacturer>&d;</Manufacturer></GetDeviceInformationResponse>"
    "</s:Body></s:Envelope>";

struct Operation {
    // Also part of the expected error text: the name with Response added is the element the client
    // must report as missing.
    const char* name;
    std::function<void(Session&)> call;
};

const Operation kOperations[] = {
    {"GetDeviceInformation", [](Session& s) { s.get_device_information(); }},
    {"GetProfiles", [](Session& s) { s.get_profiles(); }},
    {"GetPresets", [](Session& s) { s.get_presets("P1"); }},
};

struct Body {
    const char* name;
    std::string text;
    const char* says;  // a part of the error text
};

// The parameter is an index into the bodies array inside the test.
class OnvifHostileBody : public ::testing::TestWithParam<int> {};

TEST_P(OnvifHostileBody, EveryOperationFailsReadably) {
    const Body bodies[] = {
        {"nested 120000 deep", envelope(nested(120000)), "holds no"},
        {"another element", envelope("<tds:Fine xmlns:tds=\"urn:x\">ok</tds:Fine>"), "holds no"},
        {"empty body", envelope(""), "found an empty Body"},
        {"entities in a document type", kEntityBomb, "document type declaration"},
    };
    const Body& body = bodies[GetParam()];
    HostileHttpServer server("127.0.12.1", 0, HostileReply{.body = body.text});
    ASSERT_TRUE(server.start());
    for (const Operation& op : kOperations) {
        // Opened outside the try, so the session has to open even though the reply to its first
        // question is useless; the error must come from the operation. A new session each time
        // means no operation builds on the one before.
        Session session("127.0.12.1", server.port(), "admin", "secret");
        try {
            op.call(session);
            // Returning normally is the failure here, since the caller would take a result without
            // data for success.
            ADD_FAILURE() << op.name << " with " << body.name << ": reported success";
        } catch (const OnvifError& e) {
            EXPECT_EQ(e.kind(), OnvifError::Kind::BadReply) << op.name << " with " << body.name;
            EXPECT_NE(std::string(e.what()).find(body.says), std::string::npos)
                << op.name << " with " << body.name << ": " << e.what();
            // When the response element is missing, the text has to name it, for example
            // GetPresetsResponse. The empty body and the document type have wordings of their own
            // and are not held to this.
            if (std::string(body.says) == "holds no") {
                EXPECT_NE(std::string(e.what()).find(std::string(op.name) + "Response"), std::string::npos) << e.what();
            }
        }
    }
}

// Range leaves out its end and gives 0 to 3. It has to follow the number of bodies: a smaller end
// skips cases, a larger one reads past the array.
INSTANTIATE_TEST_SUITE_P(Bodies, OnvifHostileBody, ::testing::Range(0, 4));

TEST(OnvifHostileReply, DeviceInformationWithoutManufacturer) {
    // The prefix is bound to urn:d, yet the expected error is about the Manufacturer, so the
    // client has to find the response element by its name and not by this namespace.
    HostileHttpServer server("127.0.12.2", 0,
                             HostileReply{.body = envelope("<tds:GetDeviceInformationResponse xmlns:tds=\"urn:d\">"
                                                           "<tds:Model>M</tds:Model></tds:GetDeviceInformationResponse>")});
    ASSERT_TRUE(server.start());
    Session session("127.0.12.2", server.port(), "admin", "secret");
    try {
        session.get_device_information();
        ADD_FAILURE() << "success without a Manufacturer";
    } catch (const OnvifError& e) {
        EXPECT_STREQ(e.what(), "GetDeviceInformationResponse has no Manufacturer");
    }
}

// Answers that were already refused stay refused, each with a readable text.
TEST(OnvifHostileReply, BrokenTransfersAndForeignContent) {
    struct Case {
        const char* name;
        HostileReply reply;
        OnvifError::Kind kind;
    };
    // The length is given because the text holds zero bytes: built from the bare literal, the
    // string would end at the first of them, after 8 bytes instead of 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The kind tells where it went wrong: Transport when the transfer did not complete, BadReply
    // when an answer arrived but could not be used, Http for the error status with an HTML page.
    // The 50 MB body is 50 * 1048576 = 52428800 spaces, which the client has to give up on instead
    // of taking it in whole.
    const Case cases[] = {
        {"closed mid-reply", {.body = envelope("<GetProfilesResponse/>"), .mode = HostileReply::Mode::CloseMidReply},
         OnvifError::Kind::Transport},
        {"malformed XML", {.body = "<s:Envelope><s:Body><GetProfilesResponse></s:Body>"}, OnvifError::Kind::BadReply},
        {"a picture", {.content_type = "image/png", .body = png}, OnvifError::Kind::BadReply},
        {"HTML error page", {.status = 500, .content_type = "text/html", .body = "<html><body>Oops</body></html>"},
         OnvifError::Kind::Http},
        {"50 MB body", {.body = std::string(50u << 20, ' ')}, OnvifError::Kind::Transport},
        {"endless chunks", {.body = "", .mode = HostileReply::Mode::Endless}, OnvifError::Kind::Transport},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string address = "127.0.12." + std::to_string(10 + n++);
        HostileHttpServer server(address, 0, c.reply);
        ASSERT_TRUE(server.start()) << c.name;
        try {
            // Opening the session already asks for the clock: it may fail there.
            Session session(address, server.port(), "admin", "secret");
            session.get_profiles();
            ADD_FAILURE() << c.name << ": reported success";
        } catch (const OnvifError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_GT(std::string(e.what()).size(), 5u) << c.name;
        }
    }
}

// A camera that never answers, or answers a byte at a time, costs one time-out, not more.
TEST(OnvifHostileReply, SilenceAndDripEndWithinTheTimeOut) {
    // The dripping server keeps bytes coming, so a limit on idle time alone would not end that
    // exchange; the limit has to cover the whole of it.
    const HostileReply replies[] = {
        {.body = envelope("<GetProfilesResponse/>"), .mode = HostileReply::Mode::Silent},
        {.body = envelope("<GetProfilesResponse/>"), .mode = HostileReply::Mode::Drip},
    };
    int n = 0;
    for (const HostileReply& reply : replies) {
        const std::string address = "127.0.12." + std::to_string(20 + n++);
        HostileHttpServer server(address, 0, reply);
        ASSERT_TRUE(server.start());
        SessionOptions options;
        options.total_timeout = std::chrono::milliseconds(1500);
        // Started before the session opens, because opening already waits for the camera and is
        // where the time-out is expected.
        const auto start = std::chrono::steady_clock::now();
        try {
            Session session(address, server.port(), "admin", "secret", options);
            session.get_profiles();
            ADD_FAILURE() << "success from a camera that never answered";
        } catch (const OnvifError& e) {
            EXPECT_EQ(e.kind(), OnvifError::Kind::Transport) << e.what();
            EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
        }
        // Opening the session is the first exchange and fails: one time-out, plus scheduling slack.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500 * 2 + 1000));
    }
}

// The way a new user met it: the command-line tool printed empty fields and exit code 0.
TEST(OnvifHostileReply, CliReportsTheMissingResponse) {
    HostileHttpServer server("127.0.12.3", 0, HostileReply{.body = envelope(nested(120000))});
    ASSERT_TRUE(server.start());
    // popen() hands back standard output only, so the command sends standard error there too;
    // otherwise the error text would be missing from the checks.
    const std::string command = "ONVIF_PASSWORD=x " + std::string(ONVIF_CLI_EXE) + " 127.0.12.3 " +
                                std::to_string(server.port()) + " admin device-info 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    // This is the raw wait status and not the exit code: non-zero covers an error exit as well as
    // a death by signal. The text check that follows rules out a crash without a message.
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("error: the camera's answer holds no GetDeviceInformationResponse"), std::string::npos)
        << output;
    // No field label may appear either, since an empty Manufacturer line would look like an
    // answer.
    EXPECT_EQ(output.find("Manufacturer:"), std::string::npos) << output;
}

}  // namespace
}  // namespace kavrel::onvif
