// The preset tour through the window against the simulated camera: entries, Start, Stop,
// Resume, the visits and their order, the stopwatch on a clock of the test's own, and
// closing the window during a dwell.
#include <QRegularExpression>

#include "input_dialog_answerer.h"
#include "preset_camera_fixture.h"

namespace {

using namespace std::chrono_literals;
using kavrel::testing::InputDialogAnswerer;
using kavrel::testing::PresetCameraFixture;
using kavrel::testing::wait_until;
using Lines = std::vector<std::string>;

class Tour : public PresetCameraFixture {
protected:
    // Adds the preset of that name with that dwell, through the button and its dialog.
    void add_entry(const QString& name, int delay) {
        InputDialogAnswerer answer({delay});
        type_preset(name);
        click("add_to_rotation_button");
        ASSERT_EQ(answer.dialogs.size(), 1u);
    }
    // The preset tokens of the GotoPresets the camera has seen, in order.
    Lines visits() {
        Lines tokens;
        for (const std::string& line : requests())
            if (line.rfind("GotoPreset profile=Profile_1 preset=", 0) == 0) tokens.push_back(line.substr(36));
        return tokens;
    }
    bool wait_for_count(int n) { return wait_until([&] { return app->rotation_counter() >= n; }, 30s); }
    bool wait_for_thread_end() { return wait_until([&] { return !app->tour_thread_alive(); }, 30s); }
    QPushButton* button(const char* name) { return widget<QPushButton>(name); }
    QString shown(const char* label) { return widget<QLabel>(label)->text(); }
    // Start, Stop, Resume enabled.
    std::tuple<bool, bool, bool> buttons() {
        return {button("start_rotation_button")->isEnabled(), button("stop_rotation_button")->isEnabled(),
                button("resume_rotation_button")->isEnabled()};
    }
};

TEST_F(Tour, AddingAnEntryAsksForTheDwellAndRefusesACancel) {
    connect_to("127.0.0.116", "Camhi", "P1:Gate");
    {
        InputDialogAnswerer answer({7, std::nullopt});
        type_preset("Gate");
        click("add_to_rotation_button");
        click("add_to_rotation_button");
        ASSERT_EQ(answer.dialogs.size(), 2u);
        EXPECT_EQ(answer.dialogs[0].title, "Czas postoju");
        EXPECT_EQ(answer.dialogs[0].label, "Podaj czas postoju (w sekundach):");
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].title, "Sukces");
    EXPECT_EQ(boxes.boxes[0].text, "Preset Gate dodany do obrotu z opóźnieniem 7 sekund.");
    EXPECT_EQ(boxes.boxes[1].title, "Błąd");
    EXPECT_EQ(boxes.boxes[1].text, "Czas postoju nie został podany.");
    EXPECT_EQ(app->rotation_entries(), 1u);

    // A name matching no record asks nothing.
    InputDialogAnswerer answer({3});
    type_preset("Nowhere");
    click("add_to_rotation_button");
    EXPECT_TRUE(answer.dialogs.empty());
    EXPECT_EQ(app->rotation_entries(), 1u);
}

TEST_F(Tour, StartWithoutEntriesShowsItsBoxAndChangesNothing) {
    connect_to("127.0.0.117", "Camhi", "P1:Gate");
    click("start_rotation_button");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Błąd");
    EXPECT_EQ(boxes.boxes[0].text, "Nie dodano żadnych presetów do obrotu.");
    EXPECT_FALSE(app->is_rotating());
    EXPECT_EQ(buttons(), std::make_tuple(true, false, false));
    EXPECT_EQ(shown("rotation_start_time_display"), "N/A");
}

TEST_F(Tour, VisitsGoInEntryOrderAndEachVisitIsCounted) {
    connect_to("127.0.0.118", "Videolink", "P1:A;P2:B");
    add_entry("A", 0);
    add_entry("B", -5);  // taken as no wait
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Preset B dodany do obrotu z opóźnieniem -5 sekund.");
    boxes.boxes.clear();
    clear_requests();
    click("start_rotation_button");
    EXPECT_TRUE(app->is_rotating());
    EXPECT_EQ(buttons(), std::make_tuple(false, true, false));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(shown("rotation_start_time_display"))
                    .hasMatch())
        << shown("rotation_start_time_display").toStdString();
    ASSERT_TRUE(wait_for_count(4));
    ASSERT_TRUE(wait_until([&] { return shown("rotation_counter_display").toInt() >= 4; }, 10s));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    const Lines seen = visits();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(Lines(seen.begin(), seen.begin() + 4), (Lines{"P1", "P2", "P1", "P2"}));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 ? "P2" : "P1") << i;
    EXPECT_EQ(static_cast<int>(seen.size()), app->rotation_counter());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(buttons(), std::make_tuple(false, false, true));
}

TEST_F(Tour, StopAndResumeWithinADwellGoOnWithTheNextEntry) {
    connect_to("127.0.0.119", "Camhi", "P1:A;P2:B");
    add_entry("A", 1);
    add_entry("B", 1);
    clear_requests();
    click("start_rotation_button");
    ASSERT_TRUE(wait_for_count(1));
    click("stop_rotation_button");  // during A's dwell
    EXPECT_EQ(buttons(), std::make_tuple(false, false, true));
    click("resume_rotation_button");  // before it has run out
    EXPECT_EQ(buttons(), std::make_tuple(false, true, false));
    ASSERT_TRUE(wait_for_count(2));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    // A new thread would have begun again with A.
    EXPECT_EQ(visits(), (Lines{"P1", "P2"}));
    EXPECT_EQ(app->rotation_counter(), 2);
}

TEST_F(Tour, ResumeAfterTheDwellStartsANewThreadFromTheFirstEntry) {
    connect_to("127.0.0.120", "Camhi", "P1:A;P2:B");
    add_entry("A", 1);
    add_entry("B", 1);
    clear_requests();
    click("start_rotation_button");
    ASSERT_TRUE(wait_for_count(1));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());  // the dwell ran out and the thread ended
    EXPECT_EQ(visits(), Lines{"P1"});
    click("resume_rotation_button");
    ASSERT_TRUE(wait_for_count(2));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    EXPECT_EQ(visits(), (Lines{"P1", "P1"}));
    // Resume keeps the count and the time of Start.
    EXPECT_EQ(app->rotation_counter(), 2);
}

TEST_F(Tour, ResumeAfterADisconnectVisitsNoFormerEntry) {
    connect_to("127.0.0.121", "Camhi", "P1:A");
    add_entry("A", 1);
    clear_requests();
    click("start_rotation_button");
    ASSERT_TRUE(wait_for_count(1));
    press_connect();  // disconnect: entries emptied, tour stopped
    EXPECT_FALSE(app->is_rotating());
    EXPECT_EQ(app->rotation_entries(), 0u);
    EXPECT_EQ(buttons(), std::make_tuple(false, false, true));
    click("resume_rotation_button");
    EXPECT_TRUE(app->is_rotating());
    EXPECT_EQ(buttons(), std::make_tuple(false, true, false));
    ASSERT_TRUE(wait_for_thread_end());  // the thread in its dwell finds the list emptied
    EXPECT_EQ(visits(), Lines{"P1"});
    EXPECT_EQ(app->rotation_counter(), 1);
}

TEST_F(Tour, AFailedVisitShowsItsBoxIsCountedAndTheTourGoesOn) {
    connect_to("127.0.0.122", "Setoong", "P1:A;-:NoToken");
    add_entry("A", 0);
    add_entry("NoToken", 0);
    set_camera("fault.GotoPreset=ter:NoToken|preset gone");
    boxes.boxes.clear();
    click("start_rotation_button");
    ASSERT_TRUE(wait_for_count(4));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    ASSERT_GE(boxes.boxes.size(), 4u);
    EXPECT_EQ(static_cast<int>(boxes.boxes.size()), app->rotation_counter());  // one box per visit
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.title, "Błąd");
        EXPECT_TRUE(box.text.startsWith("Wystąpił błąd: ")) << box.text.toStdString();
        EXPECT_EQ(box.format, Qt::PlainText);  // the camera's words, never markup
    }
    EXPECT_TRUE(boxes.boxes[0].text.contains("preset gone"));

    // Without profiles the visit shows its own box.
    set_camera("fault.GotoPreset=\nprofiles=");
    boxes.boxes.clear();
    const int before = app->rotation_counter();
    click("resume_rotation_button");
    ASSERT_TRUE(wait_for_count(before + 1));
    click("stop_rotation_button");
    ASSERT_TRUE(wait_for_thread_end());
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes[0].text,
              "Nie można przemieścić kamery do presetu. Sprawdź swoje dane i upewnij się, że kamera jest dostępna.");
}

TEST_F(Tour, TheStopwatchCountsRunningTimeOnlyAndTheStartTimeStays) {
    connect_to("127.0.0.123", "Camhi", "P1:A");
    double now = 5000;
    app->set_tour_clock([&] { return now; });
    add_entry("A", 3600);
    click("start_rotation_button");
    EXPECT_EQ(shown("stopwatch_display"), "00:00:00");
    const QString started = shown("rotation_start_time_display");
    now += 3725.4;
    app->update_stopwatch();
    EXPECT_EQ(shown("stopwatch_display"), "01:02:05");
    click("stop_rotation_button");
    now += 60;  // stopped time is not counted
    app->update_stopwatch();
    EXPECT_EQ(shown("stopwatch_display"), "01:02:05");  // frozen while stopped
    click("resume_rotation_button");
    EXPECT_EQ(shown("stopwatch_display"), "01:02:05");
    now += 10;
    app->update_stopwatch();
    EXPECT_EQ(shown("stopwatch_display"), "01:02:15");
    EXPECT_EQ(shown("rotation_start_time_display"), started);
    // The tick re-arms itself while the tour runs.
    now += 1;
    ASSERT_TRUE(wait_until([&] { return shown("stopwatch_display") == "01:02:16"; }, 5s));
}

TEST_F(Tour, ClosingTheWindowDuringADwellEndsTheTourThread) {
    connect_to("127.0.0.124", "Camhi", "P1:A");
    add_entry("A", 3600);
    click("start_rotation_button");
    ASSERT_TRUE(wait_for_count(1));
    ASSERT_TRUE(app->tour_thread_alive());
    app->shutdown();  // a hang here is caught by the test's time-out
    EXPECT_FALSE(app->tour_thread_alive());
    EXPECT_FALSE(app->is_rotating());
}

TEST_F(Tour, ClosingTheWindowWhileAVisitsBoxWaitsEndsTheTourThread) {
    connect_to("127.0.0.125", "Camhi", "P1:A");
    add_entry("A", 0);
    set_camera("fault.GotoPreset=ter:NoToken|preset gone");
    click("start_rotation_button");
    // No event is handled from here on: the visit's box cannot be shown, so the thread waits
    // for it (or is still visiting) when the window closes.
    app->shutdown();
    EXPECT_FALSE(app->tour_thread_alive());
    master.reset();  // the box that was asked for is dropped with the window
    app = nullptr;
}

}  // namespace
