// The camera search through the window: simulated cameras on 127.0.5.x answering on their
// families' ports, the lines and colours that the found-cameras window shows, and the window's
// life across sweeps, closes and "Odśwież".
#include <QFont>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

#include "app_fixture.h"
#include "camsim_runner.h"
#include "common/settings.h"
#include "discovery/cameras_window.h"
#include "found_camera_texts.h"
#include "discovery/probe.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::onvif::testing::CamsimRunner;
using kavrel::testing::ModalWatcher;
using kavrel::testing::StdoutCapture;
using kavrel::testing::wait_until;
namespace settings = kavrel::settings;
namespace discovery = kavrel::discovery;

using namespace kavrel::testing::found_camera_texts;
const QString kCamhiEn = "CamhiPro Camera__|__login: admin__|__default password:none";
const QString kIcseeEn = "ICSee/xmeye Camera__|__login: admin__|__default password:none";
const QString kVideolinkEn = "Videolink Camera__|__login: admin__|__default password:908172";
const QString kSetoongEn = "Setoong Camera__|__login: admin__|__default password:908172";
const QString kUnknownEn = "Unknown camera";

// A web page on port 80 that is no ONVIF service (a router's page).
class PlainWebPage {
public:
    explicit PlainWebPage(const char* address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, address, &a.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
        EXPECT_EQ(::listen(fd_, 16), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~PlainWebPage() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            char buffer[4096];
            pollfd in{c, POLLIN, 0};
            if (::poll(&in, 1, 500) == 1 && ::read(c, buffer, sizeof buffer) > 0) {
                ++requests_;
                const std::string body = "<html><body>Router</body></html>";
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                (void)!::write(c, reply.data(), reply.size());
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

struct SimulatedCamera {
    std::string address;
    std::string manufacturer;
    std::vector<int> ports;  // the first, then the extra ones
    std::string password = "908172";
};

std::unique_ptr<CamsimRunner> start_camera(const SimulatedCamera& c) {
    camsim::onvif::Settings s;
    s.password = c.password;
    s.manufacturer = c.manufacturer;
    return std::make_unique<CamsimRunner>(c.address, s, c.ports.front(),
                                          std::vector<int>(c.ports.begin() + 1, c.ports.end()));
}

// A listed line: its text and the colour tag and colour of its characters.
struct Line {
    QString text;
    QString tag;
    QString colour;
    bool operator<(const Line& o) const { return std::tie(text, tag, colour) < std::tie(o.text, o.tag, o.colour); }
    bool operator==(const Line& o) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << line.text.toStdString() << " [" << line.tag.toStdString() << " " << line.colour.toStdString()
               << "]";
}

Line line(const std::string& address, const QString& label, const char* tag, const char* colour) {
    return {"Adres IP: " + QString::fromStdString(address) + " | " + label, tag, QColor(colour).name()};
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        settings::set_value(settings::kUpdateUrl, "");
        settings::set_value(settings::kDiscoverySubnet, "127.0.5.");
        master = std::make_unique<QWidget>();
        app = new kavrel::CameraApp(master.get());
    }
    void TearDown() override {
        if (master) {
            app->shutdown();
            master.reset();
        }
        // Probes hold nothing of the window, but the test's process must outlive them.
        EXPECT_TRUE(wait_until([] { return discovery::running_probes() == 0; }, 15s));
    }

    QPushButton* scan_button() { return master->findChild<QPushButton*>("scan_button"); }
    void press_scan() { QTest::mouseClick(scan_button(), Qt::LeftButton); }
    QTextEdit* camera_text() {
        QWidget* window = app->cameras_window();
        return window ? window->findChild<QTextEdit*>("camera_text") : nullptr;
    }
    // Every probe has ended and the poll has shown what they found.
    void wait_for_sweep() {
        ASSERT_TRUE(wait_until([] { return discovery::running_probes() == 0; }, 15s));
        ASSERT_TRUE(wait_until([&] { return app->discovery_queue().empty(); }, 2s));
        QTest::qWait(50);
    }
    std::vector<Line> lines() {
        std::vector<Line> out;
        QTextEdit* view = camera_text();
        if (!view) return out;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty()) continue;
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextCharFormat format = fragment.fragment().charFormat();
                // One format for the whole line.
                EXPECT_EQ(fragment.fragment().length(), block.length() - 1) << block.text().toStdString();
                out.push_back({block.text(), format.property(discovery::kColourTagProperty).toString(),
                               format.foreground().color().name()});
                break;
            }
        }
        return out;
    }
    std::vector<Line> sorted_lines() {
        auto out = lines();
        std::sort(out.begin(), out.end());
        return out;
    }
    void choose_language(const QString& name) {
        auto* selector = master->findChild<QComboBox*>("language_dropdown");
        selector->setCurrentText(name);
        app->change_language();
        ASSERT_EQ(app->language(), name.toStdString());
    }

    QTemporaryDir config_;
    std::unique_ptr<QWidget> master;
    kavrel::CameraApp* app = nullptr;
};

// Families, ports and manufacturers across 127.0.5.x; the rest of the /24 refuses.
std::vector<SimulatedCamera> every_kind() {
    return {
        {"127.0.5.11", " IPCAM ", {8080}},
        {"127.0.5.12", "H264", {8899}},
        {"127.0.5.13", "ONVIF_ICAMERA", {80, 8080}},
        {"127.0.5.14", "ONVIF-IPNC", {80}},
        {"127.0.5.15", "ipcam", {80}},
        {"127.0.5.16", "ONVIF_ICAMERA", {80}, "changed-by-owner"},
        {"127.0.5.18", "Acme", {8899}},
    };
}

TEST_F(Discovery, ListsEveryCameraWithItsLabelAndColourInBothLanguages) {
    std::vector<std::unique_ptr<CamsimRunner>> cameras;
    for (const SimulatedCamera& c : every_kind()) cameras.push_back(start_camera(c));
    PlainWebPage router("127.0.5.17");

    struct Round {
        QString language;
        QString title;
        std::vector<Line> expected;
    };
    const Round rounds[] = {
        {"Polski",
         "Znalezione kamery",
         {line("127.0.5.11", kCamhi, "camh", "blue"), line("127.0.5.12", kIcsee, "ices", "green"),
          line("127.0.5.13", kVideolink, "vid", "black"), line("127.0.5.13", kVideolink, "vid", "black"),
          line("127.0.5.14", kSetoong, "seto", "orange"), line("127.0.5.15", kUnknown, "seto", "orange"),
          line("127.0.5.18", kUnknown, "seto", "orange")}},
        {"English",
         "Found cameras",
         {line("127.0.5.11", kCamhiEn, "camh", "blue"), line("127.0.5.12", kIcseeEn, "ices", "green"),
          line("127.0.5.13", kVideolinkEn, "vid", "black"), line("127.0.5.13", kVideolinkEn, "vid", "black"),
          line("127.0.5.14", kSetoongEn, "seto", "orange"), line("127.0.5.15", kUnknownEn, "seto", "orange"),
          line("127.0.5.18", kUnknownEn, "seto", "orange")}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.language.toStdString());
        choose_language(round.language);
        const long started = discovery::started_probes();
        if (QWidget* previous = app->cameras_window())
            QTest::mouseClick(previous->findChild<QPushButton*>("refresh_button"), Qt::LeftButton);
        else
            press_scan();
        ASSERT_TRUE(wait_until([&] { return discovery::started_probes() - started == 254; }, 2s));
        wait_for_sweep();
        std::vector<Line> expected = round.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted_lines(), expected);
        ASSERT_NE(app->cameras_window(), nullptr);
        EXPECT_EQ(app->cameras_window()->windowTitle(), round.title);
        EXPECT_EQ(app->cameras_window()->findChild<QPushButton*>("refresh_button")->text(), "Odśwież");
    }
    // The refused camera was asked and said no; the web page was asked and is no camera.
    EXPECT_GT(router.requests(), 0);
    const auto refused = cameras[5]->requests();
    EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                            [](const std::string& r) { return r.find("NotAuthorized") != std::string::npos; }));
}

TEST_F(Discovery, WindowLooksAsSpecifiedAndLeavesTheMainWindowUsable) {
    press_scan();  // no window ever: an empty one opens at once
    QWidget* window = app->cameras_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "cameras_window");
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Znalezione kamery");
    EXPECT_EQ(window->pos(), QPoint(300, 100));
    EXPECT_EQ(window->size(), QSize(800, 290));
    QTextEdit* view = camera_text();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(view->font().family(), "Helvetica");
    EXPECT_EQ(view->font().pointSize(), 12);
    EXPECT_TRUE(view->font().bold());
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor("blue"));
    EXPECT_EQ(view->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->frameShape(), QFrame::NoFrame);
    // The view fills the window and grows with it.
    window->resize(1000, 500);
    QTest::qWait(20);
    EXPECT_EQ(view->width(), 1000);
    EXPECT_GT(view->height(), 400);

    // The operator cannot type into the list.
    QTest::keyClicks(view, "xyz");
    EXPECT_TRUE(view->toPlainText().isEmpty());

    // A long list is not scrolled to its end.
    std::vector<discovery::FoundCamera> many;
    for (int i = 1; i <= 60; ++i) many.push_back({"10.0.0." + std::to_string(i), kUnknown.toStdString()});
    app->display_cameras(many);
    EXPECT_EQ(lines().size(), 60u);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view->isReadOnly());

    // The scan button: its cell, text and colours.
    EXPECT_EQ(scan_button()->parentWidget()->objectName(), "camera_dropdown_frame");
    EXPECT_EQ(scan_button()->text(), "Wyszukaj kamery");
    EXPECT_TRUE(scan_button()->styleSheet().contains("#FFC107"));
    EXPECT_TRUE(scan_button()->styleSheet().contains("color: blue"));
}

TEST_F(Discovery, ScanWithTheWindowOpenClosesItAndANewSweepOpensAFreshOne) {
    auto camera = start_camera({"127.0.5.21", "H264", {8899}});
    press_scan();
    wait_for_sweep();
    QPointer<QWidget> first = app->cameras_window();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(lines().size(), 1u);

    // Closed at once; the new sweep's first result opens a fresh window holding only its lines.
    press_scan();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(app->cameras_window(), nullptr);
    EXPECT_FALSE(app->cameras_window_set());
    wait_for_sweep();
    ASSERT_NE(app->cameras_window(), nullptr);
    EXPECT_EQ(app->cameras_window()->pos(), QPoint(300, 100));
    EXPECT_EQ(app->cameras_window()->size(), QSize(800, 290));
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.21", kIcsee, "ices", "green")}));

    // Results of an earlier sweep still waiting reopen the window at once.
    app->discovery_queue().put({"127.0.5.99", kSetoong.toStdString()});
    press_scan();
    ASSERT_NE(app->cameras_window(), nullptr);
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.99", kSetoong, "seto", "orange")}));
    wait_for_sweep();

    // A sweep that finds nothing, after the window was open, leaves no window.
    camera.reset();
    press_scan();
    EXPECT_EQ(app->cameras_window(), nullptr);
    wait_for_sweep();
    QTest::qWait(300);
    EXPECT_EQ(app->cameras_window(), nullptr);
    EXPECT_EQ(master->findChild<QWidget*>("cameras_window"), nullptr);
}

TEST_F(Discovery, WindowClosedByTheOperatorKeepsTheReference) {
    press_scan();  // an empty window, nothing found
    wait_for_sweep();
    QPointer<QWidget> first = app->cameras_window();
    ASSERT_NE(first, nullptr);
    first->close();
    ASSERT_TRUE(wait_until([&] { return first.isNull(); }, 1s));  // destroyed
    EXPECT_TRUE(app->cameras_window_set());

    // The next finding opens a new window holding only what arrives from then on.
    app->discovery_queue().put({"127.0.5.31", kCamhi.toStdString()});
    ASSERT_TRUE(wait_until([&] { return app->cameras_window() != nullptr; }, 1s));  // the poll
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.31", kCamhi, "camh", "blue")}));

    // Closed again: the scan button now takes the branch of an open window and opens none.
    app->cameras_window()->close();
    QTest::qWait(20);
    press_scan();
    EXPECT_EQ(app->cameras_window(), nullptr);
    EXPECT_FALSE(app->cameras_window_set());
    wait_for_sweep();
    EXPECT_EQ(app->cameras_window(), nullptr);  // nothing found
}

TEST_F(Discovery, RefreshReplacesTheWindowAndEarlierResultsLandInTheNewOne) {
    auto camera = start_camera({"127.0.5.41", "ONVIF-IPNC", {80}});
    press_scan();
    wait_for_sweep();
    QPointer<QWidget> first = app->cameras_window();
    ASSERT_NE(first, nullptr);
    first->move(50, 60);  // the operator moved it; the new one opens at the fixed place

    // A result of the earlier sweep still on its way, then "Odśwież".
    app->discovery_queue().put({"127.0.5.77", kVideolink.toStdString()});
    app->restart_scan_for_cameras();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(app->cameras_window(), nullptr);
    EXPECT_EQ(app->cameras_window()->pos(), QPoint(300, 100));
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.77", kVideolink, "vid", "black")}));
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.77", kVideolink, "vid", "black"),
                                          line("127.0.5.41", kSetoong, "seto", "orange")}));

    // The button does the same.
    QPointer<QWidget> second = app->cameras_window();
    QTest::mouseClick(second->findChild<QPushButton*>("refresh_button"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return second.isNull(); }, 1s));
    ASSERT_NE(app->cameras_window(), nullptr);
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.41", kSetoong, "seto", "orange")}));
}

TEST_F(Discovery, SecondSweepWhileOneRunsListsBothInTheWindowThatExists) {
    auto camera = start_camera({"127.0.5.51", "IPCAM", {8080}});
    press_scan();  // opens an empty window
    QPointer<QWidget> first = app->cameras_window();
    press_scan();  // closes it again; both sweeps' probes run side by side
    EXPECT_TRUE(first.isNull());
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.51", kCamhi, "camh", "blue"),
                                          line("127.0.5.51", kCamhi, "camh", "blue")}));
}

TEST_F(Discovery, LanguageOfLabelsWhenProbesRunAndOfTitleWhenTheWindowOpens) {
    auto camera = start_camera({"127.0.5.61", "ONVIF_ICAMERA", {80}});
    choose_language("English");
    press_scan();
    EXPECT_EQ(app->cameras_window()->windowTitle(), "Found cameras");
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.61", kVideolinkEn, "vid", "black")}));

    // Back to Polish: what is listed, and the title, stay; new findings come in Polish.
    choose_language("Polski");
    EXPECT_EQ(app->cameras_window()->windowTitle(), "Found cameras");
    EXPECT_EQ(app->cameras_window()->findChild<QPushButton*>("refresh_button")->text(), "Odśwież");
    press_scan();  // closes the English window
    press_scan();  // opens an empty Polish one
    EXPECT_EQ(app->cameras_window()->windowTitle(), "Znalezione kamery");
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.61", kVideolink, "vid", "black"),
                                          line("127.0.5.61", kVideolink, "vid", "black")}));
}

TEST_F(Discovery, ProbesSignInWithTheDiscoveryCredentialsAsTheyAreAtTheSweep) {
    auto usual = start_camera({"127.0.5.71", "H264", {8899}});
    auto changed = start_camera({"127.0.5.72", "H264", {8899}, "s3cret"});
    settings::set_value(settings::kDiscoveryPassword, "s3cret");
    press_scan();
    wait_for_sweep();
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.72", kIcsee, "ices", "green")}));
}

TEST_F(Discovery, WithoutAGatewayNothingIsProbedAndNothingShown) {
    settings::set_value(settings::kDiscoverySubnet, "");
    struct Computer {
        const char* name;
        std::optional<std::string> gateway;
        std::optional<std::string> address;
        const char* console;
    };
    const Computer computers[] = {
        {"no default gateway", std::nullopt, std::nullopt, "nie ma domyślnej bramy IPv4"},
        {"gateway interface without IPv4", "wlan9", std::nullopt, "interfejs wlan9 nie ma adresu IPv4"},
    };
    for (const Computer& computer : computers) {
        SCOPED_TRACE(computer.name);
        app->set_network_query({[&] { return computer.gateway; },
                                [&](const std::string&) { return computer.address; }});
        if (app->cameras_window_set()) press_scan();  // back to no window
        ModalWatcher boxes;
        StdoutCapture console;
        const long started = discovery::started_probes();
        press_scan();
        QWidget* window = app->cameras_window();
        ASSERT_NE(window, nullptr);  // the window step's empty window stays open and empty
        QTest::qWait(300);
        EXPECT_EQ(discovery::started_probes(), started);
        EXPECT_EQ(app->cameras_window(), window);
        EXPECT_TRUE(lines().empty());
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_NE(console.text().find(computer.console), std::string::npos) << console.text();
    }
}

TEST_F(Discovery, BaseComesFromTheGatewayInterfaceAndTheOwnAddressIsProbed) {
    settings::set_value(settings::kDiscoverySubnet, "");
    std::string asked;
    app->set_network_query({[] { return std::optional<std::string>("eth7"); },
                            [&](const std::string& name) {
                                asked = name;
                                return std::optional<std::string>("127.0.5.57");
                            }});
    auto own = start_camera({"127.0.5.57", "IPCAM", {8080}});
    const long started = discovery::started_probes();
    press_scan();
    wait_for_sweep();
    EXPECT_EQ(asked, "eth7");
    EXPECT_EQ(discovery::started_probes() - started, 254);
    EXPECT_EQ(lines(), (std::vector<Line>{line("127.0.5.57", kCamhi, "camh", "blue")}));
}

TEST_F(Discovery, MalformedSubnetSettingProbesNothing) {
    settings::set_value(settings::kDiscoverySubnet, "127.0.5");
    StdoutCapture console;
    const long started = discovery::started_probes();
    press_scan();
    QTest::qWait(100);
    EXPECT_EQ(discovery::started_probes(), started);
    EXPECT_NE(console.text().find("discovery/subnet"), std::string::npos);
}

TEST_F(Discovery, ClosingTheMainWindowMidSweepNeitherWaitsNorCrashes) {
    std::vector<std::unique_ptr<CamsimRunner>> cameras;
    for (const SimulatedCamera& c : every_kind()) cameras.push_back(start_camera(c));
    // Slow cameras: their probes are still waiting for answers when everything closes.
    for (auto& camera : cameras) camera->stall(1500ms);
    press_scan();
    ASSERT_NE(app->cameras_window(), nullptr);
    // The found-cameras window does not hold the run: closing the main window ends the event loop
    // at once, as in the program.
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, master.get(), [this] { master->close(); });
    QTimer held;  // in case it did hold the run
    held.setSingleShot(true);
    QObject::connect(&held, &QTimer::timeout, [] { QApplication::exit(7); });
    held.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_GT(discovery::running_probes(), 0);
    // The controller and every window go while probes still run; they finish on their own.
    app->shutdown();
    master.reset();
    EXPECT_TRUE(wait_until([] { return discovery::running_probes() == 0; }, 15s));
    // They did get their answers and queue them after the controller had gone.
    const auto asked = cameras[0]->requests();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& r) {
        return r.starts_with("GetDeviceInformation") && r.ends_with("=> ok");
    }));
}

}  // namespace
