// The window remembers the cameras it connected to: family, address and Login in the settings,
// the password in a real Secret Service (gnome-keyring on a private bus), never in the file.
#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include "app_fixture.h"
#include "camsim_process.h"
#include "common/settings.h"
#include "secret_service.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::testing::ModalWatcher;
using kavrel::testing::SecretService;
using kavrel::testing::StdoutCapture;
using kavrel::testing::wait_until;

const QString kOddPassword = QString::fromUtf8("p@ss:/wórd-Żółć");

QString settings_text() {
    QFile file(kavrel::settings::file_path());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

class KeptCameras : public AppFixture {
protected:
    // The fixture's window is made by the test, after the keyring is set up.
    void SetUp() override {}
    void open_window() { AppFixture::SetUp(); }
    void close_window() {
        app->shutdown();
        master.reset();
    }
    // Starts a camera and connects to it; waits until it is kept (set-up passed, picture in).
    void connect_and_keep(CamsimProcess& camera, const char* address, const char* family, const QString& login,
                          const QString& password) {
        ASSERT_TRUE(camera.start()) << camera.error();
        type_into(ip_entry(), address);
        choose_family(family);
        type_into(login_entry(), login);
        password_entry()->setText(password);
        press_connect();
        ASSERT_EQ(connect_button()->text(), "Rozłącz");
        ASSERT_TRUE(wait_until(
            [&] { return !app->kept_cameras().empty() && app->kept_cameras().front().address == address; }, 30s));
    }
    std::unique_ptr<CamsimProcess> camera_at(const char* address, const char* family, const QString& password) {
        return std::make_unique<CamsimProcess>(kavrel::testing::CamsimOptions{
            .address = address, .family = family, .password = password.toStdString(), .size = "320x180"});
    }
};

TEST_F(KeptCameras, TheFirstStartWithNothingKeptLooksAsAlways) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    StdoutCapture console;
    open_window();
    EXPECT_EQ(camera_dropdown()->currentIndex(), -1);
    EXPECT_EQ(app->camera_var(), "Wybierz Kamerę");
    EXPECT_TRUE(ip_entry()->text().isEmpty());
    EXPECT_TRUE(login_entry()->text().isEmpty());
    EXPECT_TRUE(password_entry()->text().isEmpty());
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_TRUE(connect_button()->isEnabled());
    EXPECT_EQ(console.text().find("Hasła kamer"), std::string::npos);
}

TEST_F(KeptCameras, AConnectIsKeptAndTheNextStartFillsItInAndEnterConnects) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto camera = camera_at("127.0.12.61", "Camhi", kOddPassword);
    open_window();
    connect_and_keep(*camera, "127.0.12.61", "Camhi", "operator", kOddPassword);
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.61").has_value(); }, 10s));
    EXPECT_EQ(keyring.lookup("Kavrel-PTZ", "camera/127.0.12.61"), kOddPassword);
    // The file holds the camera, not its password.
    const QString file = settings_text();
    EXPECT_TRUE(file.contains("127.0.12.61")) << file.toStdString();
    EXPECT_TRUE(file.contains("operator"));
    EXPECT_FALSE(file.contains("wórd")) << file.toStdString();
    EXPECT_FALSE(file.contains("p@ss"));
    close_window();

    open_window();
    EXPECT_EQ(app->camera_var(), "Camhi");
    EXPECT_EQ(ip_entry()->text(), "127.0.12.61");
    EXPECT_EQ(login_entry()->text(), "operator");
    EXPECT_EQ(password_entry()->text(), kOddPassword);
    ip_entry()->setFocus();
    QTest::keyClick(ip_entry(), Qt::Key_Return);
    wait_for_connect_setup();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
}

TEST_F(KeptCameras, TheIpFieldOffersKeptCamerasAndForgetsOne) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto first = camera_at("127.0.12.62", "ICSEE/XMeye", "first-secret");
    auto second = camera_at("127.0.12.63", "Camhi", "second-secret");
    open_window();
    connect_and_keep(*first, "127.0.12.62", "ICSEE/XMeye", "anna", "first-secret");
    press_connect();  // disconnect
    connect_and_keep(*second, "127.0.12.63", "Camhi", "bolek", "second-secret");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.63").has_value(); }, 10s));
    close_window();

    open_window();
    // Newest first: the second camera is filled in; choosing the first fills its data.
    EXPECT_EQ(ip_entry()->text(), "127.0.12.63");
    ip_entry()->clear();
    password_entry()->clear();
    ip_entry()->setFocus();
    QTest::keyClicks(ip_entry(), "127.0.12.6");
    QCompleter* completer = ip_entry()->completer();
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(wait_until([&] { return completer->popup()->isVisible(); }, 5s));
    EXPECT_EQ(completer->completionCount(), 2);
    // The popup lists the newest first; a click on the second row chooses the first camera.
    QAbstractItemView* popup = completer->popup();
    const QModelIndex older = popup->model()->index(1, 0);
    ASSERT_EQ(older.data().toString(), "127.0.12.62");
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(older).center());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(ip_entry()->text(), "127.0.12.62");
    EXPECT_EQ(app->camera_var(), "ICSEE/XMeye");
    EXPECT_EQ(login_entry()->text(), "anna");
    ASSERT_TRUE(wait_until([&] { return password_entry()->text() == "first-secret"; }, 5s));
    EXPECT_FALSE(app->connect_setup_running()) << "choosing a completion does not connect";

    // "Zapomnij tę kamerę" in the IP field's context menu.
    QTimer::singleShot(100, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        auto* forget = menu->findChild<QAction*>("forget_camera_action");
        ASSERT_NE(forget, nullptr);
        EXPECT_EQ(forget->text(), "Zapomnij tę kamerę");
        EXPECT_TRUE(forget->isEnabled());
        forget->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), ip_entry()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(ip_entry(), &event);
    ASSERT_TRUE(wait_until([&] { return !keyring.lookup("Kavrel-PTZ", "camera/127.0.12.62").has_value(); }, 10s));
    ASSERT_EQ(app->kept_cameras().size(), 1u);
    EXPECT_EQ(app->kept_cameras().front().address, "127.0.12.63");
    EXPECT_FALSE(settings_text().contains("127.0.12.62"));
    EXPECT_EQ(keyring.lookup("Kavrel-PTZ", "camera/127.0.12.63"), "second-secret");
}

// Typed as far as a kept address's prefix: the completion list is open and has the keyboard.
QAbstractItemView* open_completions(QLineEdit* entry, const QString& prefix) {
    entry->window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(entry->window()));
    entry->clear();
    entry->setFocus();
    EXPECT_TRUE(entry->hasFocus());
    QTest::keyClicks(entry, prefix);
    QAbstractItemView* popup = entry->completer()->popup();
    EXPECT_TRUE(wait_until([&] { return popup->isVisible(); }, 5s)) << prefix.toStdString();
    EXPECT_EQ(QApplication::activePopupWidget(), popup);
    return popup;
}

TEST_F(KeptCameras, EnterInTheCompletionListConnectsWithTheFieldsAsTyped) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto camera = camera_at("127.0.12.66", "Camhi", "secret");
    open_window();
    connect_and_keep(*camera, "127.0.12.66", "Camhi", "operator", "secret");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.66").has_value(); }, 10s));
    close_window();

    open_window();
    login_entry()->setText("someone");
    struct EnterKey {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Nothing highlighted: the list closes and Connect checks the address as typed, once.
    for (const EnterKey enter : {EnterKey{Qt::Key_Return, {}}, EnterKey{Qt::Key_Enter, Qt::KeypadModifier}}) {
        QAbstractItemView* popup = open_completions(ip_entry(), "127.0.12.");
        ModalWatcher boxes;
        QTest::keyClick(static_cast<QWidget*>(nullptr), enter.key, enter.modifiers);  // where the key goes
        ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s)) << enter.key;
        QTest::qWait(100);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Nieprawidłowy adres IP.");
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(ip_entry()->text(), "127.0.12.");
        EXPECT_EQ(login_entry()->text(), "someone");
    }
    // Escape only closes the list.
    QAbstractItemView* popup = open_completions(ip_entry(), "127.0.12.");
    ModalWatcher boxes;
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(app->video_stream(), nullptr);
    EXPECT_EQ(ip_entry()->text(), "127.0.12.");
}

TEST_F(KeptCameras, EnterOnAHighlightedCompletionFillsItsFieldsAndConnectsOnce) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto camera = camera_at("127.0.12.67", "ICSEE/XMeye", kOddPassword);
    open_window();
    connect_and_keep(*camera, "127.0.12.67", "ICSEE/XMeye", "anna", kOddPassword);
    press_connect();
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.67").has_value(); }, 10s));
    close_window();

    open_window();
    camera_dropdown()->setCurrentIndex(-1);
    login_entry()->clear();
    password_entry()->clear();
    QAbstractItemView* popup = open_completions(ip_entry(), "127.0.12.6");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
    EXPECT_EQ(ip_entry()->text(), "127.0.12.67");  // the highlighted camera is shown
    ModalWatcher boxes;
    QSignalSpy setups(app, &kavrel::CameraApp::connect_setup_finished);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    // Chosen first: its family and Login at once, its password from the keyring, then the connect.
    EXPECT_EQ(app->camera_var(), "ICSEE/XMeye");
    EXPECT_EQ(login_entry()->text(), "anna");
    ASSERT_TRUE(wait_until([&] { return setups.count() > 0; }, 30s));
    EXPECT_EQ(password_entry()->text(), kOddPassword);
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    // One connect: a second would have disconnected again.
    QTest::qWait(300);
    EXPECT_EQ(setups.count(), 1);
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    EXPECT_NE(app->video_stream(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A connect is kept once its own first picture is in. One whose pictures never come is not
// kept by the pictures of the next connect, whose set-up fails: every new connect follows a
// disconnect (the stream runs until then), and the disconnect forgets what waited for a picture.
TEST_F(KeptCameras, AConnectWithoutPicturesIsNotKeptByTheNextStreamsPictures) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    // First: the set-up passes, but its pictures are on another port than the address names.
    CamsimProcess silent({.address = "127.0.12.68", .family = "Camhi", .password = "first-secret", .size = "320x180",
                          .extra_args = {"--rtsp-port", "8554"}});
    // Then: pictures, but no ONVIF services, so the set-up fails.
    CamsimProcess no_onvif({.address = "127.0.12.69", .family = "Camhi", .password = "second-secret",
                            .size = "320x180", .extra_args = {"--onvif-port", "0"}});
    ASSERT_TRUE(silent.start()) << silent.error();
    ASSERT_TRUE(no_onvif.start()) << no_onvif.error();
    open_window();
    StdoutCapture console;
    type_into(ip_entry(), "127.0.12.68");
    choose_family("Camhi");
    type_into(login_entry(), "anna");
    type_into(password_entry(), "first-secret");
    press_connect();
    ASSERT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_TRUE(app->display_loop_started());
    press_connect();  // disconnect, no picture having come
    ASSERT_EQ(connect_button()->text(), "Połącz");

    type_into(ip_entry(), "127.0.12.69");
    type_into(login_entry(), "bolek");
    type_into(password_entry(), "second-secret");
    press_connect();
    ASSERT_NE(console.text().find("Wyjątek w akcji connect_and_start_stream"), std::string::npos) << console.text();
    // The display loop of the first connect shows the second stream's pictures.
    ASSERT_TRUE(wait_until([&] { return video_label()->has_picture(); }, 30s));
    QTest::qWait(200);
    EXPECT_TRUE(app->kept_cameras().empty()) << app->kept_cameras().front().address;
    EXPECT_FALSE(settings_text().contains("127.0.12.68"));
    EXPECT_FALSE(keyring.lookup("Kavrel-PTZ", "camera/127.0.12.68").has_value());
    EXPECT_FALSE(keyring.lookup("Kavrel-PTZ", "camera/127.0.12.69").has_value());
}

// At start the window waits up to 2 s for the kept password while it is hidden and takes no
// input: nothing can be typed then. An answer later than that fills nothing, so a password
// typed once the window is shown stays.
TEST_F(KeptCameras, AtStartTheKeyringsLateAnswerLeavesThePasswordTypedAlone) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto camera = camera_at("127.0.12.70", "Camhi", "kept-secret");
    open_window();
    connect_and_keep(*camera, "127.0.12.70", "Camhi", "anna", "kept-secret");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.70").has_value(); }, 10s));
    close_window();

    keyring.freeze();
    app = nullptr;
    int ticks_while_starting = 0;
    bool shown_while_starting = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (app || !master) return;  // the window's start is over, or not begun
        ++ticks_while_starting;
        shown_while_starting = shown_while_starting || master->isVisible();
    });
    probe.start(20);
    open_window();
    probe.stop();
    EXPECT_GT(ticks_while_starting, 0) << "the start did not wait for the keyring";
    EXPECT_FALSE(shown_while_starting);
    EXPECT_EQ(ip_entry()->text(), "127.0.12.70");
    EXPECT_TRUE(password_entry()->text().isEmpty());
    QTest::keyClicks(password_entry(), "typed-now");
    keyring.thaw();
    // Once the keyring answers this, it has answered the window's question, asked first.
    keyring.lookup("Kavrel-PTZ", "camera/127.0.12.70");
    EXPECT_FALSE(wait_until([&] { return password_entry()->text() != "typed-now"; }, 2s))
        << password_entry()->text().toStdString();
}

// A kept camera chosen from the IP field's list has its password read from the keyring; a
// password the operator types before the answer comes is the one that stays.
TEST_F(KeptCameras, APasswordTypedBeforeTheKeyringAnswersIsNotReplaced) {
    SecretService& keyring = SecretService::start(SecretService::Kind::Keyring);
    ASSERT_TRUE(keyring.ok()) << keyring.error().toStdString();
    auto camera = camera_at("127.0.12.71", "Camhi", "kept-secret");
    open_window();
    connect_and_keep(*camera, "127.0.12.71", "Camhi", "anna", "kept-secret");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return keyring.lookup("Kavrel-PTZ", "camera/127.0.12.71").has_value(); }, 10s));
    close_window();

    open_window();
    ASSERT_EQ(password_entry()->text(), "kept-secret");
    password_entry()->clear();
    QAbstractItemView* popup = open_completions(ip_entry(), "127.0.12.7");
    keyring.freeze();
    QSignalSpy answers(app, &kavrel::CameraApp::kept_password_read);
    const QModelIndex row = popup->model()->index(0, 0);
    ASSERT_EQ(row.data().toString(), "127.0.12.71");
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(row).center());
    ASSERT_EQ(ip_entry()->text(), "127.0.12.71");
    password_entry()->setFocus();
    QTest::keyClicks(password_entry(), "typed-now");
    keyring.thaw();
    ASSERT_TRUE(wait_until([&] { return answers.count() > 0; }, 10s));
    EXPECT_EQ(password_entry()->text().toStdString(), "typed-now");
    EXPECT_EQ(login_entry()->text().toStdString(), "anna");
}

struct NoKeyringCase {
    const char* name;
    SecretService::Kind kind;
    const char* address;
};

class KeptCamerasWithoutKeyring : public KeptCameras, public ::testing::WithParamInterface<NoKeyringCase> {};

TEST_P(KeptCamerasWithoutKeyring, NothingIsStoredThePasswordStaysEmptyAndTheConsoleSaysSoOnce) {
    SecretService& bus = SecretService::start(GetParam().kind);
    ASSERT_TRUE(bus.ok()) << bus.error().toStdString();
    const char* address = GetParam().address;
    auto camera = camera_at(address, "Camhi", "secret");
    StdoutCapture console;
    open_window();
    connect_and_keep(*camera, address, "Camhi", "admin", "secret");
    press_connect();
    close_window();

    QElapsedTimer start;
    start.start();
    open_window();
    // The start waits on the keyring for 2 s at most (here it does not answer at all).
    EXPECT_LT(start.elapsed(), 10000);
    EXPECT_EQ(ip_entry()->text(), address);
    EXPECT_TRUE(password_entry()->text().isEmpty());
    EXPECT_FALSE(settings_text().contains("secret"));
    const std::string said = console.text();
    const std::string line = "Hasła kamer nie są zapamiętywane";
    const auto first_line = said.find(line);
    ASSERT_NE(first_line, std::string::npos) << said;
    // Once per run: the second window of this run says nothing again.
    EXPECT_EQ(said.find(line, first_line + 1), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Keyrings, KeptCamerasWithoutKeyring,
                         ::testing::Values(NoKeyringCase{"NoBus", SecretService::Kind::NoBus, "127.0.12.64"},
                                           NoKeyringCase{"NoSecretService", SecretService::Kind::BusOnly, "127.0.12.65"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
