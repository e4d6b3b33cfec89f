// Photos sent to a real FTP server on loopback through the window: the save options, every
// failure keeping the photo with its console line, the "Test FTP" boxes, and the password
// kept out of the console and "app.log".
#include <QFile>

#include <fstream>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "ftp_server_process.h"
#include "loopback_listener.h"
#include "timelapse_fixture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::FtpServerOptions;
using kavrel::testing::FtpServerProcess;
using kavrel::testing::TimelapseFixture;
using kavrel::testing::SeenBox;
using kavrel::testing::wait_until;

const char* kAddress = "127.0.9.30";
const QString kPassword = "Hx7#qZ-tajneFTP-9vK";

// Joins the window's FTP fields to a real server whose root lies in the fixture's temporary
// folder, so that a test can compare both ends as plain files. A test calls start_server() before
// port(), which reads the running server object.
class TimelapseFtp : public TimelapseFixture {
public:
    void SetUp() override {
        // First, because the server's root below lies in the folder that the base class checks.
        TimelapseFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(server_root() + "/kamera1"));
        // Short limits let the stalled and silent servers fail well inside the waits of the tests.
        app->set_ftp_timeouts(2000ms, 2000ms);
    }
    QString server_root() const { return folder.path() + "/serwer"; }
    // Replaces the server of an earlier call, so the port has to be read again afterwards. The
    // reason for a failure is reported here; the caller only needs to assert the result.
    bool start_server(bool read_only = false, long stall_after = -1) {
        FtpServerOptions options;
        options.address = kAddress;
        options.root = server_root().toStdString();
        options.password = kPassword.toStdString();
        options.read_only = read_only;
        options.stall_after = stall_after;
        server = std::make_unique<FtpServerProcess>(options);
        const bool ok = server->start();
        if (!ok) ADD_FAILURE() << server->error();
        return ok;
    }
    void fill_ftp(const QString& port, const QString& password = kPassword, const QString& path = "kamera1") {
        widget<QLineEdit>("ftp_address_entry")->setText(kAddress);
        widget<QLineEdit>("ftp_port_entry")->setText(port);
        widget<QLineEdit>("ftp_login_entry")->setText("kamera");
        widget<QLineEdit>("ftp_password_entry")->setText(password);
        widget<QLineEdit>("ftp_path_entry")->setText(path);
    }
    QString port() const { return QString::number(server->port()); }
    QStringList remote_photos() const {
        return QDir(server_root() + "/kamera1").entryList({"*.jpg"}, QDir::Files);
    }
    // One photo through the capture loop, then Stop; waits for the pass to end.
    void one_pass(const char* option) {
        set_up_all_day("600");
        choose_option(option);
        hand_over(coloured_frame());
        // Both marks are taken before Start, so that boxes and lines of an earlier pass are not
        // counted for this one.
        const std::size_t before = boxes.boxes.size();
        const std::size_t printed = console.text().size();
        press(start_button());
        // Stop is pressed only after the save has begun; pressed sooner, it could end the loop
        // with no photo taken.
        ASSERT_TRUE(wait_until(
            [&] { return console.text().find("Zapisywanie klatki...", printed) != std::string::npos; }, 60s));
        press(stop_button());
        // The callers look at the files right after this, so the loop has to be over by then.
        ASSERT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 15s));
        ASSERT_EQ(boxes.boxes.size(), before + 1);  // only "Timelapse zatrzymany."
    }

    std::unique_ptr<FtpServerProcess> server;
};

TEST_F(TimelapseFtp, FtpOptionUploadsThenRemovesTheLocalPhoto) {
    ASSERT_TRUE(start_server());
    fill_ftp(port());
    one_pass("ftp_radio");
    // Asserted, not just expected, as the first entry is read below.
    ASSERT_EQ(remote_photos().size(), 1);
    EXPECT_TRUE(photos().isEmpty());
    // imread() gives an empty image, 0 columns wide, for a file it cannot decode, so the width
    // also shows that the photo arrived readable.
    const cv::Mat stored = cv::imread((server_root() + "/kamera1/" + remote_photos()[0]).toStdString());
    EXPECT_EQ(stored.cols, 1920);
    EXPECT_EQ(console.text().find("Błąd przesyłania na FTP"), std::string::npos) << console.text();
}

TEST_F(TimelapseFtp, DiskAndFtpKeepsTheSamePhotoInBothPlaces) {
    ASSERT_TRUE(start_server());
    fill_ftp(port());
    one_pass("disk_ftp_radio");
    ASSERT_EQ(photos().size(), 1);
    // Equal names come first, since the same name is used to open both files.
    ASSERT_EQ(remote_photos(), photos());
    QFile local(photos_dir + "/" + photos()[0]), remote(server_root() + "/kamera1/" + photos()[0]);
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    // Compared byte for byte: the server must hold the very file, not a second encoding of the
    // frame.
    EXPECT_EQ(local.readAll(), remote.readAll());
}

TEST_F(TimelapseFtp, EveryFailedUploadKeepsThePhotoAndPrintsItsLine) {
    // `arrange` runs once the server is up, because most cases need its port, and one has to stop
    // it after reading that port.
    struct Case {
        const char* what;
        bool stall;
        std::function<void(TimelapseFtp&)> arrange;
    };
    // The stalling case has to stay last. It may leave a partial file on the server, the folder
    // there is not emptied between cases, and the others expect to find it empty.
    const Case cases[] = {
        {"refused login", false, [](TimelapseFtp& t) { t.fill_ftp(t.port(), "złe hasło"); }},
        {"missing folder", false, [](TimelapseFtp& t) { t.fill_ftp(t.port(), kPassword, "nie-ma"); }},
        {"port not a number", false, [](TimelapseFtp& t) { t.fill_ftp("dwadzieścia"); }},
        {"stopped server", false,
         [](TimelapseFtp& t) {
             t.fill_ftp(t.port());
             t.server->stop();
         }},
        {"server stalling mid-transfer", true, [](TimelapseFtp& t) { t.fill_ftp(t.port()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The photo kept by the previous case would otherwise be counted in this one.
        for (const QString& name : photos()) QFile::remove(photos_dir + "/" + name);
        // A fresh server for each case, as one of them stops its own and another needs a different
        // stall setting.
        ASSERT_TRUE(start_server(false, c.stall ? 1000 : -1));
        c.arrange(*this);
        const std::size_t lines_before = console.text().size();
        one_pass("ftp_radio");
        // Only what this case printed; the message of an earlier case would satisfy the search.
        const std::string printed = console.text().substr(lines_before);
        EXPECT_NE(printed.find("Błąd przesyłania na FTP: "), std::string::npos) << printed;
        // The photo must still be here although the chosen option removes it after a successful
        // upload.
        EXPECT_EQ(photos().size(), 1);
        // (The stalling server keeps the part it read.)
        if (!c.stall) {
            EXPECT_TRUE(remote_photos().isEmpty());
        }
        server->stop();
    }
}

TEST_F(TimelapseFtp, TestButtonShowsSuccessOrTheFailure) {
    ASSERT_TRUE(start_server(true));  // no right to write: the test still succeeds
    auto* test = widget<QPushButton>("test_ftp_button");
    EXPECT_EQ(test->text(), "Test FTP");
    const QString prefix = "Nie można połączyć się z serwerem FTP: ";
    struct Case {
        const char* what;
        QString port, password, path;
        bool ok;
    };
    // The port is read once here, while the server runs, and stays valid for the whole table.
    const Case cases[] = {
        {"all good", port(), kPassword, "kamera1", true},
        {"empty port", "", kPassword, "kamera1", false},
        {"port not a number", "x21", kPassword, "kamera1", false},
        {"refused login", port(), "złe", "kamera1", false},
        {"missing folder", port(), kPassword, "nie-ma", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill_ftp(c.port, c.password, c.path);
        // Emptied before the click, so that the wait below ends on the new box and the count of
        // one is exact.
        boxes.boxes.clear();
        press(test);
        ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 20s));
        // The button comes back on only when the check is over, and the next round has to be able
        // to click it.
        EXPECT_TRUE(wait_until([&] { return test->isEnabled(); }, 5s));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        if (c.ok) {
            EXPECT_EQ(boxes.boxes[0].title, "Sukces");
            EXPECT_EQ(boxes.boxes[0].text, "Połączenie z serwerem FTP zostało nawiązane.");
            EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
        } else {
            EXPECT_EQ(boxes.boxes[0].title, "Błąd");
            EXPECT_TRUE(boxes.boxes[0].text.startsWith(prefix)) << boxes.boxes[0].text.toStdString();
            // Longer than the prefix, so some reason must follow it.
            EXPECT_GT(boxes.boxes[0].text.size(), prefix.size());
            EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(boxes.boxes[0].format, Qt::PlainText);  // the server's words, never markup
        }
    }
    // A stopped server.
    fill_ftp(port());
    // Stopped after the port was filled in, so the address is right and only the server is gone.
    server->stop();
    boxes.boxes.clear();
    press(test);
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 20s));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(prefix));
}

// Sent photos are removed here, yet their names stay taken on the server: photos of one
// second once replaced one another there. A file already on the server (the hour that
// repeats when summer time ends) is kept too.
TEST_F(TimelapseFtp, PhotosOfOneSecondNeverReplaceOneAnotherOnTheServer) {
    ASSERT_TRUE(start_server());
    fill_ftp(port());
    {
        // The name a second photo of 02:30:00 would get, taken in advance by a file that this run
        // did not send.
        QFile earlier(server_root() + "/kamera1/20261025_023000_01.jpg");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the first 02:30");
    }
    // The clock stands still at 02:30:00 on 25 October 2026, so all three photos want the name
    // 20261025_023000.
    const auto clock = use_set_clock();
    clock->set(2, 30, 0);
    set_up_all_day("0");
    choose_option("ftp_radio");
    press(start_button());
    // The first photo gets the plain name, the second skips the taken _01 and becomes _02, the
    // third _03. With the earlier file, the server holds 2, 3 and then 4 files.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(save_one(count_lines("Zapisywanie klatki...\n")));
        // The next frame waits until the local copy is gone, so a free local name cannot be what
        // keeps the names apart.
        ASSERT_TRUE(wait_until([&] { return remote_photos().size() == i + 1 && photos().isEmpty(); }, 15s))
            << remote_photos().join(",").toStdString();
    }
    press(stop_button());
    ASSERT_TRUE(wait_until([&] { return app->capture_loops_alive() == 0; }, 15s));
    // QDir sorts by name unless told otherwise, and the dot sorts before the underscore, so the
    // plain name comes first.
    EXPECT_EQ(remote_photos(), QStringList({"20261025_023000.jpg", "20261025_023000_01.jpg", "20261025_023000_02.jpg",
                                            "20261025_023000_03.jpg"}));
    QFile earlier(server_root() + "/kamera1/20261025_023000_01.jpg");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The list of names would look the same had the file been overwritten; only its content tells.
    EXPECT_EQ(earlier.readAll(), "the first 02:30");
    EXPECT_EQ(console.text().find("Błąd przesyłania na FTP"), std::string::npos) << console.text();
}

// A server that takes the connection and never answers once held the window for the
// connect time-out plus a reply time-out per command.
TEST_F(TimelapseFtp, TheTestRunsOffTheWindowAndItsBoxComesAtTheEnd) {
    int silent_port = 0;
    // Nothing in this test sends a greeting on the socket, so the client connects and then waits
    // for one. The chosen port comes back in silent_port.
    const int listener = kavrel::testing::listen_on_loopback("127.0.9.31", 0, &silent_port);
    ASSERT_GE(listener, 0);
    app->set_ftp_timeouts(2000ms, 2000ms);
    widget<QLineEdit>("ftp_address_entry")->setText("127.0.9.31");
    widget<QLineEdit>("ftp_port_entry")->setText(QString::number(silent_port));
    auto* test = widget<QPushButton>("test_ftp_button");
    press(test);
    // The click has returned (the window is live) with the check still waiting for the
    // server's greeting; the box comes when it gives up.
    EXPECT_TRUE(boxes.boxes.empty());
    // Disabled while the check runs, so a second one cannot be started by another click.
    EXPECT_FALSE(test->isEnabled());
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 30s));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Błąd");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Nie można połączyć się z serwerem FTP: "))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    // Enabled again after a failure too.
    EXPECT_TRUE(test->isEnabled());

    // Closed while a check waits: the window goes at once and no box follows it.
    app->set_ftp_timeouts(20000ms, 20000ms);
    boxes.boxes.clear();
    press(test);
    EXPECT_FALSE(test->isEnabled());
    // With 20 s limits, a shutdown that waited for the check to give up would go well past the 5 s
    // allowed below.
    const auto before = std::chrono::steady_clock::now();
    app->shutdown();
    // This destroys the window, so `test` must not be used after it.
    master.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Runs the event loop for a while, as a late box could appear only while events are handled.
    QTest::qWait(500);
    EXPECT_TRUE(boxes.boxes.empty());
    ::close(listener);
}

TEST_F(TimelapseFtp, ThePasswordReachesNeitherTheConsoleNorTheLog) {
    ASSERT_TRUE(start_server());
    EXPECT_EQ(widget<QLineEdit>("ftp_password_entry")->echoMode(), QLineEdit::Password);
    fill_ftp(port());
    one_pass("disk_ftp_radio");
    // Boxes are left to pile up here, so that the last loop can search them all; each call
    // therefore waits for the count to grow.
    const auto check = [&] {
        const std::size_t before = boxes.boxes.size();
        press(widget<QPushButton>("test_ftp_button"));
        ASSERT_TRUE(wait_until([&] { return boxes.boxes.size() > before; }, 20s));
    };
    check();
    // A failure after the login, then one from a bad port: error messages are where a password
    // could most easily slip out.
    fill_ftp(port(), kPassword, "nie-ma");
    check();
    fill_ftp("zły port");
    check();
    // The server took a photo, so the right password really was in use; without that the searches
    // below would prove little.
    ASSERT_EQ(remote_photos().size(), 1);

    const std::string secret = kPassword.toStdString();
    EXPECT_EQ(console.text().find(secret), std::string::npos);
    // A relative name, so the log is looked for in the working directory of the test.
    std::ifstream log("app.log", std::ios::binary);
    const std::string logged{std::istreambuf_iterator<char>(log), {}};
    EXPECT_EQ(logged.find(secret), std::string::npos);
    // The boxes of the finished pass and of all three checks are covered.
    for (const SeenBox& box : boxes.boxes) EXPECT_FALSE(box.text.contains(kPassword));
}

}  // namespace
