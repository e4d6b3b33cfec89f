// Connecting to a camera whose ONVIF service answers with well-formed SOAP that is not
// the operation's response: the set-up fails as any failed set-up does, never quietly.
#include "app_fixture.h"
#include "hostile_http_server.h"
#include "stdout_capture.h"

namespace {

using kavrel::testing::AppFixture;
using kavrel::testing::HostileHttpServer;
using kavrel::testing::HostileReply;
using kavrel::testing::StdoutCapture;

class HostileCamera : public AppFixture {};

TEST_F(HostileCamera, ConnectReportsTheMissingResponseAndStaysHalfConnected) {
    std::string deep;
    for (int i = 0; i < 120000; ++i) deep += "<a>";
    for (int i = 0; i < 120000; ++i) deep += "</a>";
    HostileHttpServer onvif(
        "127.0.12.30", 8080,
        HostileReply{.body = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" + deep +
                             "</s:Body></s:Envelope>"});
    ASSERT_TRUE(onvif.start());
    StdoutCapture console;
    kavrel::testing::ModalWatcher boxes;
    type_into(ip_entry(), "127.0.12.30");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    press_connect();
    EXPECT_NE(console.text().find("the camera's answer holds no GetProfilesResponse"), std::string::npos)
        << console.text();
    EXPECT_EQ(connect_button()->text(), "Połącz") << "a failed set-up leaves the connect half done";
    EXPECT_TRUE(app->presets().empty());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_GT(onvif.requests(), 0);
}

}  // namespace
