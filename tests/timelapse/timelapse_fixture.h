// A CameraApp with the timelapse page filled in: a photo folder of its own, boxes answered
// and recorded, the console captured.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QRadioButton>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <chrono>
#include <string>

#include "app_fixture.h"
#include "video/frame.h"
#include "video/frame_handoff.h"
#include "stdout_capture.h"
#include "timelapse/timelapse_rules.h"

namespace kavrel::testing {

class TimelapseFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        photos_dir = folder.path() + "/zdjęcia";
        ASSERT_TRUE(QDir().mkpath(photos_dir));
    }

    QLineEdit* interval_entry() { return widget<QLineEdit>("interval_entry"); }
    QLineEdit* save_path_entry() { return widget<QLineEdit>("save_path_entry"); }
    QComboBox* start_hour_combo() { return widget<QComboBox>("start_hour_combo"); }
    QComboBox* end_hour_combo() { return widget<QComboBox>("end_hour_combo"); }
    QPushButton* start_button() { return widget<QPushButton>("start_timelapse_button"); }
    QPushButton* stop_button() { return widget<QPushButton>("stop_timelapse_button"); }
    QCheckBox* day(const QString& name) { return widget<QCheckBox>(("day_" + name).toUtf8().constData()); }

    void tick_all_days() {
        for (const char* name : {"Pon", "Wt", "Śr", "Czw", "Pi", "So", "Niedz"}) day(QString::fromUtf8(name))->setChecked(true);
    }
    void choose_hours(const QString& start, const QString& end) {
        start_hour_combo()->setCurrentText(start);
        end_hour_combo()->setCurrentText(end);
    }
    void choose_option(const char* radio) { widget<QRadioButton>(radio)->setChecked(true); }
    // Every day, all day, into the photo folder.
    void set_up_all_day(const QString& interval) {
        save_path_entry()->setText(photos_dir);
        tick_all_days();
        choose_hours("00:00", "00:00");
        interval_entry()->setText(interval);
    }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QStringList photos() const {
        return QDir(photos_dir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    }

    // A 1920x1080 frame: blue left half, red right half, a green band at the bottom.
    static Frame coloured_frame() {
        cv::Mat bgr(Frame::kHeight, Frame::kWidth, CV_8UC3, cv::Scalar(255, 0, 0));
        bgr(cv::Rect(Frame::kWidth / 2, 0, Frame::kWidth / 2, Frame::kHeight)).setTo(cv::Scalar(0, 0, 255));
        bgr(cv::Rect(0, Frame::kHeight - 200, Frame::kWidth, 200)).setTo(cv::Scalar(0, 255, 0));
        return Frame::from_bgr(bgr);
    }
    void hand_over(const Frame& frame) { app->frame_queue().put(frame); }

    // A clock standing still at a Monday noon unless moved; each reading adds `step_seconds`.
    struct SteppingClock {
        timelapse::LocalTime now;
        int step_seconds = 0;
    };
    std::shared_ptr<SteppingClock> use_stepping_clock(int step_seconds) {
        auto clock = std::make_shared<SteppingClock>();
        clock->now.year = 2026;
        clock->now.month = 12;
        clock->now.day = 14;
        clock->now.weekday = 1;
        clock->now.hour = 12;
        clock->step_seconds = step_seconds;
        auto mutex = std::make_shared<std::mutex>();
        app->set_timelapse_clock([clock, mutex] {
            std::lock_guard lock(*mutex);
            timelapse::LocalTime t = clock->now;
            clock->now.second += clock->step_seconds;
            clock->now.minute += clock->now.second / 60;
            clock->now.second %= 60;
            return t;
        });
        return clock;
    }

    // A clock that reads what the test last set (every pass reads it, for the schedule too).
    class SetClock {
    public:
        void set(int hour, int minute, int second) {
            std::lock_guard lock(mutex_);
            now_.hour = hour;
            now_.minute = minute;
            now_.second = second;
        }
        timelapse::LocalTime now() {
            std::lock_guard lock(mutex_);
            return now_;
        }

    private:
        std::mutex mutex_;
        timelapse::LocalTime now_{2026, 10, 25, 12, 0, 0, 0, 0};  // a Sunday
    };
    std::shared_ptr<SetClock> use_set_clock() {
        auto clock = std::make_shared<SetClock>();
        app->set_timelapse_clock([clock] { return clock->now(); });
        return clock;
    }
    // Hands one frame over and waits until the loop has begun saving it.
    bool save_one(int saves_before) {
        hand_over(coloured_frame());
        return wait_until([&] { return count_lines("Zapisywanie klatki...\n") > saves_before; }, std::chrono::seconds(10));
    }
    int count_lines(const std::string& line) {
        const std::string text = console.text();
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    ModalWatcher boxes;
    StdoutCapture console;
    QTemporaryDir folder;
    QString photos_dir;
};

}  // namespace kavrel::testing
