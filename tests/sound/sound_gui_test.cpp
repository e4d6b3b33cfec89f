// The loudspeaker control through the window: muted at the first start, shown off with its
// reason for a camera without sound, turned on and its volume set by the operator, the camera's
// beeps then heard at a real sound server, and both kept for the next start.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include "app_fixture.h"
#include "camsim_process.h"
#include "common/settings.h"
#include "sound/camera_sound.h"
#include "sound_server.h"

namespace {

using namespace std::chrono_literals;
using kavrel::sound::SoundPlayer;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::testing::SoundServer;
using kavrel::testing::wait_until;

class SoundControl : public AppFixture {
protected:
    QToolButton* sound_button() { return widget<QToolButton>("sound_button"); }
    QSlider* volume_slider() { return widget<QSlider>("sound_volume_slider"); }
    void connect_to(const char* address) {
        type_into(ip_entry(), address);
        choose_family("Camhi");
        type_into(password_entry(), "secret");
        press_connect();
        ASSERT_TRUE(wait_until([&] { return video_label()->has_picture(); }, 30s));
    }
    // From the selector's list, as the operator does.
    void choose_language(const QString& name) {
        auto* selector = widget<QComboBox>("language_dropdown");
        selector->showPopup();
        QAbstractItemView* list = selector->view();
        ASSERT_TRUE(wait_until([&] { return list->isVisible(); }, 20s));
        // The list ignores a release that comes right after it opened (the opening click's own).
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QModelIndex entry = selector->model()->index(selector->findText(name), 0);
        list->setCurrentIndex(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
        ASSERT_TRUE(wait_until([&] { return !list->isVisible(); }, 20s));
    }
    SoundPlayer::State state() { return app->camera_sound()->player().state(); }
};

TEST_F(SoundControl, MutedAtFirstStartAndShownOffForACameraWithoutSound) {
    EXPECT_FALSE(sound_button()->isChecked());
    EXPECT_TRUE(sound_button()->isEnabled());
    EXPECT_EQ(sound_button()->toolTip(), "Włącz dźwięk kamery");
    EXPECT_EQ(volume_slider()->value(), 80);
    EXPECT_TRUE(kavrel::settings::open()->value("sound/muted").isNull()) << "nothing written before the operator acts";

    CamsimProcess camera({.address = "127.0.41.20", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.41.20");
    ASSERT_TRUE(wait_until([&] { return state() == SoundPlayer::State::NoSound; }, 30s));
    ASSERT_TRUE(wait_until([&] { return !sound_button()->isEnabled(); }, 30s));
    EXPECT_EQ(sound_button()->toolTip(), "Kamera nie przesyła dźwięku");
    EXPECT_FALSE(volume_slider()->isEnabled());

    // In English too.
    choose_language("English");
    ASSERT_TRUE(wait_until([&] { return sound_button()->toolTip() == "The camera sends no sound"; }, 30s));

    // The control stands under the picture's lower right corner, clear of the picture.
    const QRect picture(video_label()->mapTo(master.get(), QPoint(0, 0)), video_label()->size());
    const QWidget* control = sound_button()->parentWidget();
    const QRect placed(control->mapTo(master.get(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(control->isVisible());
    EXPECT_FALSE(picture.intersects(placed));
    EXPECT_EQ(placed.right(), picture.right());
    EXPECT_GT(placed.top(), picture.bottom());
}

TEST_F(SoundControl, TurnedOnItPlaysTheCamerasSoundAtItsVolumeAndIsKeptForTheNextStart) {
    SoundServer server;
    ASSERT_TRUE(server.start()) << server.error();
    CamsimProcess camera({.address = "127.0.41.21", .password = "secret", .size = "640x360",
                          .extra_args = {"--audio", "pcma"}});
    ASSERT_TRUE(camera.start()) << camera.error();
    connect_to("127.0.41.21");
    ASSERT_TRUE(wait_until([&] { return state() == SoundPlayer::State::Sound; }, 10s));
    EXPECT_EQ(server.playback_streams(), 0) << "muted: nothing at the sound server";

    QTest::mouseClick(sound_button(), Qt::LeftButton);
    EXPECT_TRUE(sound_button()->isChecked());
    EXPECT_EQ(sound_button()->toolTip(), "Wyłącz dźwięk kamery");
    volume_slider()->setFocus();
    QTest::keyClick(volume_slider(), Qt::Key_End);  // 100
    ASSERT_EQ(volume_slider()->value(), 100);
    ASSERT_TRUE(wait_until([&] { return app->camera_sound()->player().stats().tied_by_reports; }, 20s));
    auto heard = server.record_for(3.2);
    const auto onsets = kavrel::testing::beep_onsets(heard, SoundServer::kRecordRate);
    ASSERT_GE(onsets.size(), 3u);
    for (std::size_t i = 1; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i] - onsets[i - 1], 1.0, 0.1);
    const int full = kavrel::testing::peak(heard);

    for (int i = 0; i < 5; ++i) QTest::keyClick(volume_slider(), Qt::Key_PageDown);  // 10 each
    ASSERT_EQ(volume_slider()->value(), 50);
    heard = server.record_for(2.2);
    EXPECT_NEAR(kavrel::testing::peak(heard), full * 0.5, full * 0.1);

    // The next start finds the sound on at the same volume.
    app->shutdown();
    master.reset();
    master = std::make_unique<QWidget>();
    app = new kavrel::CameraApp(master.get());
    EXPECT_TRUE(sound_button()->isChecked());
    EXPECT_EQ(volume_slider()->value(), 50);
}

}  // namespace
