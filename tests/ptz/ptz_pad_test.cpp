// The PTZ pad on the wire: what each press and release sends to the simulated camera,
// per family, driven through the window's buttons.
#include <QImage>
#include <QPixmap>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app_fixture.h"
#include "camsim_process.h"
#include "http_get.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::camsim_requests;
using kavrel::testing::CamsimProcess;
using kavrel::testing::clear_camsim_requests;
using kavrel::testing::StdoutCapture;
using kavrel::testing::wait_until;
using Lines = std::vector<std::string>;

// ONVIF port on which the camera of each family is expected, 80 for any name but the two listed,
// so for Videolink and Setoong. The request log is looked up by address and port together, so a
// wrong port here would read another log.
int onvif_port(const std::string& family) {
    return family == "ICSEE/XMeye" ? 8899 : family == "Camhi" ? 8080 : 80;
}

// Fixture for one camera at a time. connect_to() fills in camera, address and port, and the
// helpers below read the log of that pair, so they make sense only after it.
class PtzPad : public AppFixture {
protected:
    // Starts a camera of `family` on `address` and connects the window to it.
    void connect_to(const std::string& address, const std::string& family, std::vector<std::string> onvif = {}) {
        std::vector<std::string> args;
        // One flag per setting: {"profiles="} becomes the two arguments --onvif and profiles=.
        for (const std::string& item : onvif) args.insert(args.end(), {"--onvif", item});
        // On a second call the assignment destroys the previous CamsimProcess, whose destructor
        // stops its child process.
        camera = std::make_unique<CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = address, .family = family, .password = "secret", .size = "640x360", .extra_args = args});
        // A failure here leaves only connect_to(), not the test that called it; the callers'
        // checks of the connect button's text show how the connect itself ended.
        ASSERT_TRUE(camera->start()) << camera->error();
        type_into(ip_entry(), QString::fromStdString(address));
        choose_family(QString::fromStdString(family));
        type_into(password_entry(), "secret");
        // Returns once the set-up on the worker has ended. The log is not cleared afterwards, so a
        // test can still read the set-up's requests.
        press_connect();
        // The parameter hides the member of the same name, hence this->.
        this->address = address;
        port = onvif_port(family);
    }
    Lines requests() { return camsim_requests(address, port); }
    void clear() { clear_camsim_requests(address, port); }
    // The pad's requests go out on a thread of their own: waits until all have been answered.
    void settle() { EXPECT_TRUE(wait_until([this] { return app->ptz_commands_under_way() == 0; }, 30s)); }
    // Press and release with the mouse, as the operator holds a button.
    void hold(const char* button, std::chrono::milliseconds for_how_long = 0ms) {
        QPushButton* b = widget<QPushButton>(button);
        QTest::mousePress(b, Qt::LeftButton);
        // qWait keeps the event loop turning, so the window goes on working while the button is
        // down. With the default of 0 the release follows directly.
        if (for_how_long.count()) QTest::qWait(static_cast<int>(for_how_long.count()));
        QTest::mouseRelease(b, Qt::LeftButton);
    }
    // What one press and release of `button` sent.
    Lines press_and_release(const char* button) {
        // Drops what the set-up and earlier presses sent. The log is read only after settle(), as
        // the requests leave on another thread and an earlier look could miss the Stop.
        clear();
        hold(button);
        settle();
        return requests();
    }

    // Destroyed with the fixture, after TearDown() has shut the window down, so the camera
    // outlives the app that talks to it.
    std::unique_ptr<CamsimProcess> camera;
    std::string address;
    int port = 0;
};

// The speeds are text because they are pasted into the expected log lines, so they must be spelled
// as the camera logs them: "0.5", not "0.50".
struct FamilyCase {
    const char* family;
    const char* address;
    const char* left_x;   // pan sign differs per family
    const char* right_x;
    bool fresh_request;   // Videolink/Setoong: GetConfigurations before each event, bare Stop
};

class PtzPadPerFamily : public PtzPad, public testing::WithParamInterface<FamilyCase> {};

TEST_P(PtzPadPerFamily, EveryButtonSendsItsMoveAndTheFamilysStop) {
    const FamilyCase& c = GetParam();
    connect_to(c.address, c.family);
    ASSERT_EQ(connect_button()->text(), "Rozłącz");
    // Set-up: GetProfiles, then GetConfigurations.
    Lines setup = requests();
    // The second search starts at the GetProfiles found here, so a GetConfigurations that came
    // only before it does not count.
    auto profiles = std::find(setup.begin(), setup.end(), "GetProfiles");
    ASSERT_NE(profiles, setup.end());
    EXPECT_NE(std::find(profiles, setup.end(), "GetConfigurations"), setup.end());

    const std::string stop = c.fresh_request ? "Stop profile=Profile_1 pantilt=none zoom=none"
                                             : "Stop profile=Profile_1 pantilt=true zoom=true";
    // Compares the whole log of one press and release, so an extra, missing or swapped request
    // fails. A fresh-request family must give four lines (GetConfigurations, move,
    // GetConfigurations, Stop), the others two.
    const auto expect_event = [&](const char* button, const std::string& move) {
        Lines expected;
        if (c.fresh_request) expected.push_back("GetConfigurations");
        expected.push_back("ContinuousMove profile=Profile_1 " + move);
        if (c.fresh_request) expected.push_back("GetConfigurations");
        expected.push_back(stop);
        EXPECT_EQ(press_and_release(button), expected) << c.family << " " << button;
    };
    // The zoom press comes before ▲: the ▲ press must send Zoom x back at 0.
    expect_event("zoom_in_button", "x=0 y=0 zoom=0.5");
    expect_event("ptz_up_button", "x=0 y=0.5 zoom=0");
    expect_event("ptz_down_button", "x=0 y=-0.5 zoom=0");
    expect_event("ptz_left_button", std::string("x=") + c.left_x + " y=0 zoom=0");
    expect_event("ptz_right_button", std::string("x=") + c.right_x + " y=0 zoom=0");
    expect_event("zoom_out_button", "x=0 y=0 zoom=-0.5");

    // The slider's value at the press counts; moving it while held changes nothing.
    auto* slider = widget<QSlider>("ptz_speed_slider");
    // 80 on the slider is a speed of 0.8. Were the slider read again while the button is held, the
    // 20 set below would show up as 0.2.
    slider->setValue(80);
    clear();
    QTest::mousePress(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
    slider->setValue(20);
    QTest::mouseRelease(widget<QPushButton>("ptz_up_button"), Qt::LeftButton);
    settle();
    const Lines held = requests();
    // Looks for the move anywhere in the log, since its position depends on whether the family
    // sends GetConfigurations first.
    EXPECT_NE(std::find(held.begin(), held.end(), "ContinuousMove profile=Profile_1 x=0 y=0.8 zoom=0"), held.end());
    EXPECT_EQ(held.back(), stop);
}

// Each family has its own loopback address, and so its own camera and log. The last argument names
// the tests: googletest allows no slash in a name, so ICSEE/XMeye is shortened.
INSTANTIATE_TEST_SUITE_P(Families, PtzPadPerFamily,
                         testing::Values(FamilyCase{"ICSEE/XMeye", "127.0.0.61", "0.5", "-0.5", false},
                                         FamilyCase{"Camhi", "127.0.0.62", "-0.5", "0.5", false},
                                         FamilyCase{"Videolink", "127.0.0.63", "-0.5", "0.5", true},
                                         FamilyCase{"Setoong", "127.0.0.64", "-0.5", "0.5", true}),
                         [](const auto& info) { return std::string(info.param.family == std::string("ICSEE/XMeye") ? "ICSEE" : info.param.family); });

// The camera is set to offer a default speed for pan and tilt only. The zoom press then goes out
// with no zoom value and a pan and tilt of 0, and the release still sends the usual Stop.
TEST_F(PtzPad, WithoutAZoomPartAZoomPressSendsAStandStill) {
    connect_to("127.0.0.65", "Camhi", {"default_speed=pantilt"});
    EXPECT_EQ(press_and_release("zoom_in_button"),
              (Lines{"ContinuousMove profile=Profile_1 x=0 y=0 zoom=none", "Stop profile=Profile_1 pantilt=true zoom=true"}));
}

TEST_F(PtzPad, AFailedPressIsStillFollowedByItsStop) {
    StdoutCapture console;
    // The fault setting reads operation=code|text. With no count after the text it applies to
    // every ContinuousMove. The log holds refused requests too, so the single move expected below
    // also shows that a failed move is not repeated.
    connect_to("127.0.0.66", "ICSEE/XMeye", {"fault.ContinuousMove=ter:InvalidArgVal|Unsupported velocity"});
    EXPECT_EQ(press_and_release("ptz_left_button"),
              (Lines{"ContinuousMove profile=Profile_1 x=0.5 y=0 zoom=0", "Stop profile=Profile_1 pantilt=true zoom=true"}));
    EXPECT_NE(console.text().find("Unsupported velocity"), std::string::npos);
}

TEST_F(PtzPad, NothingIsSentBeforeAnyConnectAndNoBoxIsShown) {
    // A local camera, started but never connected to. The fixture's address and port stay unset,
    // so the log is asked for by literal values, 8899 being the port of ICSEE/XMeye.
    CamsimProcess camera({.address = "127.0.0.67", .family = "ICSEE/XMeye", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    kavrel::testing::ModalWatcher boxes;
    StdoutCapture console;
    // One family that relies on the set-up and one that asks for GetConfigurations before each
    // event.
    for (const QString family : {"ICSEE/XMeye", "Videolink"}) {
        choose_family(family);
        hold("ptz_up_button");
        hold("zoom_in_button");
    }
    // Leaves time for a request sent by mistake to arrive before the log is checked for being
    // empty.
    QTest::qWait(100);
    EXPECT_TRUE(camsim_requests("127.0.0.67", 8899).empty());
    EXPECT_TRUE(boxes.boxes.empty());
    // Each event failed on the console: there is no move request before a set-up.
    EXPECT_NE(console.text().find("Błąd PTZ"), std::string::npos);
}

TEST_F(PtzPad, EmptyProfileListsLeaveTheConnectHalfDoneWithTheFamilysText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Videolink", "Nie można uzyskać profilu dla kamery videolink"},
        {"Setoong", "Nie można uzyskać profilu dla kamery setoong"},
    };
    const char* addresses[] = {"127.0.0.68", "127.0.0.69"};
    for (int i = 0; i < 2; ++i) {
        // Console and box watcher are new for each family, so the first family's message cannot
        // satisfy the second check.
        StdoutCapture console;
        kavrel::testing::ModalWatcher boxes;
        connect_to(addresses[i], cases[i].first, {"profiles="});
        // The button still offers to connect although the stream is already running; the press
        // below depends on that half-done state.
        EXPECT_EQ(connect_button()->text(), "Połącz");
        EXPECT_NE(console.text().find(cases[i].second), std::string::npos) << cases[i].first;
        EXPECT_TRUE(boxes.boxes.empty());
        press_connect();  // the running stream makes this a disconnect
        EXPECT_EQ(app->video_stream(), nullptr);
    }
}

TEST_F(PtzPad, AfterADisconnectOnlyTheFreshRequestFamiliesStillSteer) {
    connect_to("127.0.0.70", "Camhi");
    // The same button disconnects once connected. The camera process keeps running, so an empty
    // log below means that the window sent nothing.
    press_connect();
    ASSERT_EQ(connect_button()->text(), "Połącz");
    // Captured only from here, so the error found below must come from the press and not from
    // connecting or disconnecting.
    StdoutCapture console;
    EXPECT_TRUE(press_and_release("ptz_up_button").empty());
    EXPECT_NE(console.text().find("Błąd PTZ"), std::string::npos);
}

// Quick presses and releases, faster than the camera answers: every Stop arrives, never
// before its own move, and the last request is a Stop. A move still waiting when the next
// press comes may give way to it; a Stop never does.
TEST_F(PtzPad, QuickPressesAndReleasesArriveInOrderWithEveryStop) {
    const FamilyCase cases[] = {{"Camhi", "127.0.0.78", "-0.5", "0.5", false},
                                {"Videolink", "127.0.0.79", "-0.5", "0.5", true}};
    for (const FamilyCase& c : cases) {
        connect_to(c.address, c.family);
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
        const std::string stop = c.fresh_request ? "Stop profile=Profile_1 pantilt=none zoom=none"
                                                 : "Stop profile=Profile_1 pantilt=true zoom=true";
        // Four different moves, so that the order check below can tell neighbouring taps apart.
        const std::pair<const char*, std::string> taps[] = {
            {"ptz_up_button", "x=0 y=0.5 zoom=0"},
            {"ptz_left_button", std::string("x=") + c.left_x + " y=0 zoom=0"},
            {"ptz_down_button", "x=0 y=-0.5 zoom=0"},
            {"ptz_right_button", std::string("x=") + c.right_x + " y=0 zoom=0"},
        };
        clear();
        // 5 rounds of 4 taps make 20 presses with no settle() between them, so requests pile up
        // behind the one the camera is answering.
        for (int round = 0; round < 5; ++round)
            for (const auto& [button, move] : taps) hold(button);
        settle();
        Lines sent = requests();
        // Without these lines a move and its Stop are neighbours in both families, which the check
        // of sent[i + 1] relies on.
        std::erase(sent, "GetConfigurations");
        ASSERT_FALSE(sent.empty()) << c.family;
        EXPECT_EQ(sent.front(), "ContinuousMove profile=Profile_1 " + taps[0].second) << c.family;
        EXPECT_EQ(sent.back(), stop) << c.family;
        // Exactly one Stop for each of the 20 taps, even where the tap's move gave way to a newer
        // one.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), stop), 20) << c.family;
        // Each move is followed by its own Stop, and the moves keep the order of the presses.
        std::size_t tap = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i] == stop) continue;
            ASSERT_LT(i + 1, sent.size()) << c.family;
            EXPECT_EQ(sent[i + 1], stop) << c.family << " at " << i;
            bool found = false;
            // tap only moves forward, past taps whose move was dropped. If the log goes from up
            // straight to down, tap stands at 1 after up, skips left, matches down at 2 and ends
            // at 3. A move out of order runs tap to 20 and is not found.
            for (; tap < 20 && !found; ++tap)
                found = sent[i] == "ContinuousMove profile=Profile_1 " + taps[tap % 4].second;
            EXPECT_TRUE(found) << c.family << ": " << sent[i] << " out of order";
        }
        // Disconnects, since the next connect_to() presses this same button and needs it to mean
        // connect.
        press_connect();
    }
}

// A Stop the camera does not take is sent again; only when every try failed does the
// console hear of it.
TEST_F(PtzPad, ALostStopIsSentAgainUntilTheCameraTakesIt) {
    // The number after the last bar in fault is how many Stops are refused: 1 gives 2 Stops in the
    // log, 2 gives 3. Without a number all are refused, and the sender gives up after 4 tries and
    // reports it.
    struct Case {
        const char* family;
        const char* address;
        const char* fault;
        long stops;
        bool reported;
    };
    const Case cases[] = {
        {"ICSEE/XMeye", "127.0.0.75", "fault.Stop=ter:Busy|Motor busy|1", 2, false},
        {"Setoong", "127.0.0.76", "fault.Stop=ter:Busy|Motor busy|2", 3, false},
        {"Camhi", "127.0.0.77", "fault.Stop=ter:Busy|Motor busy", 4, true},
    };
    for (const Case& c : cases) {
        connect_to(c.address, c.family, {c.fault});
        StdoutCapture console;
        const Lines sent = press_and_release("ptz_down_button");
        // Matching by prefix counts both forms of Stop, with flags true or none.
        const long stops = std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("Stop "); });
        EXPECT_EQ(stops, c.stops) << c.family;
        const std::string text = console.text();
        // Checked both ways: the message must also be absent when a later try succeeded.
        EXPECT_EQ(text.find("Błąd PTZ: Motor busy") != std::string::npos, c.reported) << c.family << ": " << text;
        press_connect();  // disconnect before the next camera
    }
}

// The camera's PTZ position as it reports it ("PAN TILT ZOOM").
std::string camera_position(const std::string& address, int port) {
    const std::string stats =
        kavrel::testing::http_get("http://" + address + ":" + std::to_string(port) + "/camsim/stats");
    const auto at = stats.find("position=");
    return at == std::string::npos ? std::string() : stats.substr(at + 9, stats.find('\n', at) - at - 9);
}

// The families that read the velocity template again on release: a template read that fails
// there must not cost the Stop.
TEST_F(PtzPad, AReleaseWhoseTemplateReadFailsStillStopsTheCamera) {
    const std::pair<const char*, const char*> cases[] = {{"Videolink", "127.0.0.86"}, {"Setoong", "127.0.0.87"}};
    for (const auto& [family, camera_address] : cases) {
        connect_to(camera_address, family);
        ASSERT_EQ(connect_button()->text(), "Rozłącz") << family;
        clear();
        QPushButton* left = widget<QPushButton>("ptz_left_button");
        QTest::mousePress(left, Qt::LeftButton);
        settle();
        const std::string moving_from = camera_position(address, port);
        ASSERT_TRUE(wait_until([&] { return camera_position(address, port) != moving_from; }, 10s)) << family;
        ASSERT_TRUE(kavrel::testing::http_send("POST", "http://" + address + ":" + std::to_string(port) + "/camsim/config",
                                               "fault.GetConfigurations=ter:Busy|busy|1"));
        StdoutCapture console;
        QTest::mouseRelease(left, Qt::LeftButton);
        settle();
        const Lines sent = requests();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "Stop profile=Profile_1 pantilt=none zoom=none"), sent.end())
            << family;
        EXPECT_NE(console.text().find("Błąd PTZ: busy"), std::string::npos) << family << ": " << console.text();
        // Stopped: the position holds still.
        const std::string stopped_at = camera_position(address, port);
        QTest::qWait(300);
        EXPECT_EQ(camera_position(address, port), stopped_at) << family;
        press_connect();  // disconnect before the next camera
    }
}

// How different two pictures are below the frame-number strip, 0 to 255.
double difference(const QImage& a, const QImage& b) {
    // Greyscale at 8 bits has one byte per pixel, so a column number indexes the scan line
    // directly. Both pictures must have the same size, as the loop takes its bounds from the
    // first.
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8), y = b.convertToFormat(QImage::Format_Grayscale8);
    double total = 0;
    int count = 0;
    // Starts a fifth of the way down, as the changing frame number would count as movement, and
    // samples every fourth row and column. At 640x360 that is rows 72 to 356 and 72 x 160 = 11520
    // samples.
    for (int row = x.height() / 5; row < x.height(); row += 4)
        for (int col = 0; col < x.width(); col += 4, ++count)
            total += std::abs(x.constScanLine(row)[col] - y.constScanLine(row)[col]);
    return total / count;
}

TEST_F(PtzPad, HoldingRightPansThePictureAndLettingGoStopsIt) {
    connect_to("127.0.0.71", "Camhi");
    ASSERT_TRUE(wait_until([&] { return video_label()->has_picture(); }, 15s));
    // Two pictures taken 400 ms apart with no button pressed give the stream's own noise, the
    // yardstick for both checks at the end.
    QTest::qWait(400);
    const QImage still_a = video_label()->picture();
    QTest::qWait(400);
    const QImage still_b = video_label()->picture();

    QTest::mousePress(widget<QPushButton>("ptz_right_button"), Qt::LeftButton);
    QTest::qWait(1500);
    const QImage moving = video_label()->picture();
    QTest::mouseRelease(widget<QPushButton>("ptz_right_button"), Qt::LeftButton);
    // Lets the Stop reach the camera and frames already on their way be shown before the first
    // picture at rest is taken.
    QTest::qWait(400);
    const QImage stopped_a = video_label()->picture();
    QTest::qWait(400);
    const QImage stopped_b = video_label()->picture();

    // The limit scales with the measured noise: a noise of 1 gives 4 * 1 + 8 = 12. The added 8
    // keeps it above zero when the two still pictures are identical. Panning must exceed the
    // limit, and the pictures after the release must stay under it.
    const double noise = difference(still_a, still_b);
    EXPECT_GT(difference(still_b, moving), 4 * noise + 8) << "the picture did not pan";
    EXPECT_LT(difference(stopped_a, stopped_b), 4 * noise + 8) << "the picture kept moving after the release";
}

}  // namespace
