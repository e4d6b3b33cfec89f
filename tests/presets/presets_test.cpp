// Presets through the window against the simulated camera: the read at connect, add,
// go-to, clear, and every box they show.
#include <QRegularExpression>

#include "hostile_http_server.h"
#include "preset_camera_fixture.h"

namespace {

using kavrel::PresetRecord;
using kavrel::testing::CamsimOptions;
using kavrel::testing::CamsimProcess;
using kavrel::testing::PresetCameraFixture;
using Lines = std::vector<std::string>;

const char* kError = "Błąd";

// Compares whole lines, so a request for P1 does not match one for P10.
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// rfind with position 0 matches only at the start of a line, so a request name is not found inside
// another line's text.
bool contains_prefix(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class Presets : public PresetCameraFixture {};

// In the camera's list "-" stands for an absent part, while nothing after the colon is an empty
// name. The five entries thus give five records but four rows: P3 has no name and is left out, and
// P5 is listed as an empty row.
TEST_F(Presets, ConnectReadsEveryPresetIntoRecordsAndListsTheNamed) {
    connect_to("127.0.0.100", "Camhi", "P1:Gate;-:NoToken;P3:-;P4:Gate;P5:", "operator");
    ASSERT_EQ(app->presets().size(), 5u);
    // The Login field's text goes into the records, although the read signed in as "admin".
    const PresetRecord expected[] = {
        {"127.0.0.100", 8080, "operator", "secret", "P1", "Gate"},
        {"127.0.0.100", 8080, "operator", "secret", std::nullopt, "NoToken"},
        {"127.0.0.100", 8080, "operator", "secret", "P3", std::nullopt},
        {"127.0.0.100", 8080, "operator", "secret", "P4", "Gate"},
        {"127.0.0.100", 8080, "operator", "secret", "P5", ""},
    };
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(app->presets()[i], expected[i]) << i;
    EXPECT_EQ(preset_list(), (QStringList{"Gate", "NoToken", "Gate", ""}));
    // Filling the list must not select its first row; the text stays empty.
    EXPECT_EQ(preset_dropdown()->currentText(), "");
    EXPECT_TRUE(boxes.boxes.empty());

    // The records are copies: editing the fields later changes none.
    type_into(login_entry(), "someone else");
    EXPECT_EQ(app->presets()[0].username, "operator");
}

// The connect's read takes the fields as they were at the press: a language change (which
// clears the family) or edits while the camera is slow to answer change no record and show no box.
TEST_F(Presets, TheConnectsReadTakesTheFieldsOfThePressNotOfItsAnswer) {
    // The camera is started by hand because connect_to returns only once the connection is
    // complete, and this test has to act in between. The fixture's own address and port stay
    // unset, so requests() and set_camera() cannot be used here.
    camera = std::make_unique<CamsimProcess>(CamsimOptions{
        .address = "127.0.0.127", .password = "secret", .size = "320x180", .extra_args = {"--onvif", "presets=P1:Gate"}});
    ASSERT_TRUE(camera->start()) << camera->error();
    type_into(ip_entry(), "127.0.0.127");
    choose_family("Camhi");
    type_into(login_entry(), "operator");
    type_into(password_entry(), "secret");
    camera->freeze();  // the camera takes the connect's requests and answers them only later
    QTest::mouseClick(connect_button(), Qt::LeftButton);
    // Makes sure the edits below really fall between the press and the camera's answer; otherwise
    // the test would prove nothing.
    ASSERT_TRUE(app->connect_setup_running());
    widget<QComboBox>("language_dropdown")->setCurrentText("English");
    app->change_language();
    type_into(ip_entry(), "127.0.0.99");
    type_into(login_entry(), "someone else");
    type_into(password_entry(), "other");
    // Keeps the event loop running while the camera is frozen, so the window handles the edits
    // before any answer can arrive.
    QTest::qWait(500);
    camera->thaw();
    wait_for_connect_setup();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
    ASSERT_EQ(app->presets().size(), 1u);
    EXPECT_EQ(app->presets()[0], (PresetRecord{"127.0.0.127", 8080, "operator", "secret", "P1", "Gate"}));
    EXPECT_EQ(preset_list(), QStringList{"Gate"});
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Presets, ACameraWithoutPresetsLeavesRecordsAndListEmpty) {
    connect_to("127.0.0.101", "ICSEE/XMeye", "");
    EXPECT_TRUE(app->presets().empty());
    EXPECT_TRUE(preset_list().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Presets, AFailedReadShowsItsBoxAndKeepsTheRecords) {
    connect_to("127.0.0.102", "Videolink", "P1:Gate");
    // This text is in no record; it is there to show at the end that refilling the list leaves the
    // operator's typing alone.
    type_preset("Typed");
    set_camera("fault.GetPresets=ter:NoProfile|broken presets");
    // The camera's presets change along with the fault, so a list that was refreshed in spite of
    // the failure would show "Other" instead of "Gate".
    set_camera("presets=P9:Other");
    read_presets();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, kError);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd podczas pobierania presetów: "));
    EXPECT_TRUE(boxes.boxes[0].text.contains("broken presets"));
    EXPECT_EQ(boxes.boxes[0].format, Qt::PlainText);  // the camera's words, never markup
    EXPECT_EQ(app->presets().size(), 1u);
    EXPECT_EQ(preset_list(), QStringList{"Gate"});

    // No profile: its own box, nothing replaced.
    set_camera("fault.GetPresets=\nprofiles=");
    // The empty fault value lifts the earlier fault, so the box that follows comes from the
    // missing profiles alone.
    read_presets();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Nie można pobrać profili z kamery.");
    EXPECT_EQ(preset_list(), QStringList{"Gate"});

    // A successful read replaces the list; the typed text stays.
    set_camera("profiles=Profile_1");
    // Only the profile has to be restored: the camera has held P9:Other since the first step, and
    // this is the first read able to fetch it.
    read_presets();
    EXPECT_EQ(preset_list(), QStringList{"Other"});
    EXPECT_EQ(preset_dropdown()->currentText(), "Typed");
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

// On this family an add ignores the text in the box and makes a new preset. The new record gets a
// name from the record count, and the read that follows replaces it with what the camera reports.
TEST_F(Presets, IcseeAddMakesANewPresetNamedByCountAndTheReadListsTheCamerasName) {
    connect_to("127.0.0.103", "ICSEE/XMeye", "P1:A;P2:B");
    clear_requests();
    click("add_preset_button");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Sukces");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
    // The camera picks the token, so it is taken from the message and compared with the new
    // record's token below.
    const QRegularExpressionMatch m =
        QRegularExpression("^Preset dodany pomyślnie z tokenem (\\S+)!$").match(boxes.boxes[0].text);
    ASSERT_TRUE(m.hasMatch()) << boxes.boxes[0].text.toStdString();
    const std::string token = m.captured(1).toStdString();
    const Lines sent = requests();
    // The log shows "none" where an overwrite would show a token such as P1: the request asked for
    // a new preset.
    EXPECT_TRUE(contains(sent, "SetPreset profile=Profile_1 preset=none"));
    EXPECT_EQ(sent.back(), "GetPresets profile=Profile_1");  // the read follows
    ASSERT_EQ(app->presets().size(), 3u);
    EXPECT_EQ(app->presets()[2].token, token);
    EXPECT_EQ(preset_list().size(), 3);
    // Two records existed, so the local name was "Preset 3"; any other name shows that the read
    // has replaced the record.
    EXPECT_NE(preset_list()[2], "Preset 3");  // the camera's own name for it

    // With the read failing, the appended record stays, unlisted but selectable by typing.
    set_camera("fault.GetPresets=ter:X|read refused");
    click("add_preset_button");
    // One box from the first add and two from this one: the success, then the failed read.
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[1].title, "Sukces");
    EXPECT_TRUE(boxes.boxes[2].text.contains("read refused"));
    ASSERT_EQ(app->presets().size(), 4u);
    // Three records existed before this add, hence number 4. The failed read leaves this local
    // name in place.
    EXPECT_EQ(app->presets()[3].name, "Preset 4");
    EXPECT_EQ(preset_list().size(), 3);
    clear_requests();
    type_preset("Preset 4");
    click("goto_preset_button");
    // The typed name is found in the records, not in the list's rows, so the preset can be used
    // although it is not listed.
    EXPECT_TRUE(contains(requests(), "GotoPreset profile=Profile_1 preset=" + *app->presets()[3].token));
}

// Each family has its own loopback address, so two simulated cameras that use the same port, as
// Videolink and Setoong do with 80, do not compete for it.
struct OverwriteCase {
    const char* family;
    const char* address;
};
class PresetsOverwrite : public Presets, public testing::WithParamInterface<OverwriteCase> {};

// On these families an add moves an existing preset to the current position instead of making a
// new one. The typed name selects the record, and a successful overwrite shows no box.
TEST_P(PresetsOverwrite, AddStoresThePositionInTheFirstPresetOfThatName) {
    connect_to(GetParam().address, GetParam().family, "P1:Gate;P2:Gate;-:NoToken");
    clear_requests();
    type_preset("Gate");
    click("add_preset_button");
    Lines sent = requests();
    EXPECT_TRUE(contains(sent, "SetPreset profile=Profile_1 preset=P1"));
    EXPECT_FALSE(contains(sent, "SetPreset profile=Profile_1 preset=P2"));
    EXPECT_EQ(sent.back(), "GetPresets profile=Profile_1");
    EXPECT_TRUE(boxes.boxes.empty());

    // A name matching no record: nothing stored, the read still follows.
    clear_requests();
    type_preset("Nowhere");
    click("add_preset_button");
    sent = requests();
    // Without a match the add is silent, unlike the clear, which shows a box for an unknown name.
    EXPECT_FALSE(contains_prefix(sent, "SetPreset"));
    EXPECT_EQ(sent.back(), "GetPresets profile=Profile_1");
    EXPECT_TRUE(boxes.boxes.empty());

    // A preset without a token is refused before any session.
    clear_requests();
    type_preset("NoToken");
    click("add_preset_button");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, kError);
    EXPECT_EQ(boxes.boxes[0].text, "Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny.");
    // Looks only for SetPreset, so the test does not settle whether a read follows the refusal.
    EXPECT_FALSE(contains_prefix(requests(), "SetPreset"));
}

// The family becomes part of the test name, where googletest accepts only letters, digits and
// underscores; a name with a slash, such as "ICSEE/XMeye", would be rejected.
INSTANTIATE_TEST_SUITE_P(Families, PresetsOverwrite,
                         testing::Values(OverwriteCase{"Camhi", "127.0.0.104"}, OverwriteCase{"Videolink", "127.0.0.105"},
                                         OverwriteCase{"Setoong", "127.0.0.106"}),
                         [](const auto& info) { return std::string(info.param.family); });

TEST_F(Presets, GotoSendsTheFirstMatchingTokenAndFailuresShowTheirBox) {
    connect_to("127.0.0.107", "Setoong", "P1:Gate;P2:Gate;-:NoToken");
    clear_requests();
    type_preset("Gate");
    click("goto_preset_button");
    // Two records are named "Gate"; the first one's token, P1, is used.
    EXPECT_EQ(requests().back(), "GotoPreset profile=Profile_1 preset=P1");
    EXPECT_TRUE(boxes.boxes.empty());

    clear_requests();
    type_preset("gate");  // exact names only
    click("goto_preset_button");
    // An unknown name ends the go-to quietly, with neither a request nor a box.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // No token: the request cannot be made and ends in the failure box.
    type_preset("NoToken");
    click("goto_preset_button");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, kError);
    // The go-to reports a missing token through its general failure box, where add and clear have
    // a message of their own for incomplete data.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd: "));
    EXPECT_FALSE(contains_prefix(requests(), "GotoPreset"));

    // The camera refuses.
    set_camera("fault.GotoPreset=ter:NoToken|gone away");
    type_preset("Gate");
    click("goto_preset_button");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[1].text.startsWith("Wystąpił błąd: "));
    // The part of the fault after "|" is the camera's reason, and the box must pass it on to the
    // operator.
    EXPECT_TRUE(boxes.boxes[1].text.contains("gone away"));
}

// The empty login is stored in the record and then used by go-to, clear and add, so the camera
// refuses all three, while the read at connect has succeeded.
TEST_F(Presets, OperationsOtherThanTheReadSignInWithTheLoginField) {
    connect_to("127.0.0.108", "ICSEE/XMeye", "P1:Gate", "");  // the read still signs in as admin
    ASSERT_EQ(app->presets().size(), 1u);
    EXPECT_EQ(app->presets()[0].username, "");
    clear_requests();
    type_preset("Gate");
    for (const char* button : {"goto_preset_button", "clear_presets_button", "add_preset_button"}) {
        // An operation may show more than one box, so the index of its first new box is remembered
        // and only that one is checked.
        const size_t before = boxes.boxes.size();
        click(button);
        ASSERT_GT(boxes.boxes.size(), before) << button;
        EXPECT_TRUE(boxes.boxes[before].text.startsWith("Wystąpił błąd: ")) << button;
        EXPECT_TRUE(boxes.boxes[before].text.contains("NotAuthorized") ||
                    boxes.boxes[before].text.contains("authoriz"))
            << boxes.boxes[before].text.toStdString();
    }
    // Not one of the three requests appears in the camera's log, so the refusals left its presets
    // and position untouched.
    const Lines sent = requests();
    EXPECT_FALSE(contains_prefix(sent, "GotoPreset"));
    EXPECT_FALSE(contains_prefix(sent, "RemovePreset"));
    EXPECT_FALSE(contains_prefix(sent, "SetPreset"));
}

TEST_F(Presets, ClearRemovesTheSelectedPresetAndReadsAgain) {
    connect_to("127.0.0.109", "Videolink", "P1:Gate;P2:Door;-:NoToken");
    clear_requests();
    type_preset("Gate");
    click("clear_presets_button");
    const Lines sent = requests();
    EXPECT_TRUE(contains(sent, "RemovePreset profile=Profile_1 preset=P1"));
    EXPECT_EQ(sent.back(), "GetPresets profile=Profile_1");
    // The row disappears because the read that follows the removal no longer gets P1 from the
    // camera.
    EXPECT_EQ(preset_list(), (QStringList{"Door", "NoToken"}));
    EXPECT_TRUE(boxes.boxes.empty());

    // Refusals: a name matching no record, a record without a token.
    const std::pair<const char*, const char*> refusals[] = {
        {"Gate", "Nie można znaleźć wybranego presetu."},
        {"NoToken", "Brakujące dane presetu. Upewnij się, że wszystkie dane są kompletny."},
    };
    // "Gate" was removed just above, so now it matches no record. Both refusals come before any
    // contact with the camera; not even the read follows.
    for (const auto& [name, text] : refusals) {
        clear_requests();
        const size_t before = boxes.boxes.size();
        type_preset(name);
        click("clear_presets_button");
        ASSERT_EQ(boxes.boxes.size(), before + 1) << name;
        EXPECT_EQ(boxes.boxes[before].title, kError);
        EXPECT_EQ(boxes.boxes[before].text, text);
        EXPECT_TRUE(requests().empty()) << name;
    }
}

// For this family the clear shows no box and sends no removal. Only the read goes out, and it
// brings back both presets, the selected one included.
TEST_F(Presets, ClearOnCamhiSendsNoRemovalAndTheReadListsThePresetAgain) {
    connect_to("127.0.0.110", "Camhi", "P1:Gate;P2:Door");
    clear_requests();
    type_preset("Gate");
    click("clear_presets_button");
    const Lines sent = requests();
    EXPECT_FALSE(contains_prefix(sent, "RemovePreset"));
    EXPECT_EQ(sent.back(), "GetPresets profile=Profile_1");
    EXPECT_EQ(preset_list(), (QStringList{"Gate", "Door"}));
    EXPECT_EQ(app->presets().size(), 2u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Presets, AFailedReadAfterAClearLeavesNoRecordsButTheOldNames) {
    connect_to("127.0.0.111", "Setoong", "P1:Gate;P2:Door");
    set_camera("fault.GetPresets=ter:X|read refused");
    type_preset("Gate");
    click("clear_presets_button");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd podczas pobierania presetów: "));
    // A failed read alone keeps the records, so it is the clear that dropped them, relying on the
    // read to bring them back. The rows are replaced only by a successful read and therefore still
    // show the old names.
    EXPECT_TRUE(app->presets().empty());
    EXPECT_EQ(preset_list(), (QStringList{"Gate", "Door"}));
    // Choosing an old name finds no record.
    preset_dropdown()->setCurrentIndex(1);
    click("clear_presets_button");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Nie można znaleźć wybranego presetu.");
}

// The camera answers but offers no profile, so each operation stops with a message of its own.
TEST_F(Presets, EmptyProfileListsShowEachOperationsBox) {
    connect_to("127.0.0.112", "Videolink", "P1:Gate");
    set_camera("profiles=");
    type_preset("Gate");
    struct Case {
        const char* button;
        const char* text;
    };
    const Case cases[] = {
        {"goto_preset_button",
         "Nie można przemieścić kamery do presetu. Sprawdź swoje dane i upewnij się, że kamera jest dostępna."},
        {"add_preset_button",
         "Nie można zaktualizować pozycji presetu. Sprawdź swoje dane i upewnij się, że kamera jest dostępna."},
        {"clear_presets_button", "Nie można znaleźć profilu. Upewnij się, że kamera jest dostępna."},
    };
    for (const Case& c : cases) {
        // Emptied for each button, so that box 0 belongs to the operation just clicked.
        boxes.boxes.clear();
        click(c.button);
        // The add's read follows with a box of its own.
        ASSERT_EQ(boxes.boxes.size(), c.button == std::string("add_preset_button") ? 2u : 1u) << c.button;
        EXPECT_EQ(boxes.boxes[0].title, kError);
        EXPECT_EQ(boxes.boxes[0].text, c.text) << c.button;
    }
}

TEST_F(Presets, IcseeAddWithoutProfilesShowsItsBoxThenTheReadsBox) {
    connect_to("127.0.0.113", "ICSEE/XMeye", "P1:Gate");
    set_camera("profiles=");
    click("add_preset_button");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Nie można dodać presetu. Upewnij się, że kamera jest dostępna i spróbuj ponownie.");
    EXPECT_EQ(boxes.boxes[1].text, "Nie można pobrać profili z kamery.");
    // The failed add has appended no record; that happens only after the camera has accepted the
    // preset.
    EXPECT_EQ(app->presets().size(), 1u);
}

TEST_F(Presets, ChangingTheLanguageRefillsTheListAndKeepsTheText) {
    connect_to("127.0.0.114", "Camhi", "P1:Gate;P2:Door");
    type_preset("Typed");
    // Takes "Gate" out of the list but not out of the records, so its return shows that
    // update_ui_texts fills the rows from the records.
    preset_dropdown()->removeItem(0);
    app->update_ui_texts();
    EXPECT_EQ(preset_list(), (QStringList{"Gate", "Door"}));
    EXPECT_EQ(preset_dropdown()->currentText(), "Typed");
}

TEST_F(Presets, DisconnectEmptiesTheRecords) {
    connect_to("127.0.0.115", "Camhi", "P1:Gate");
    // The same button disconnects when the window is connected, so this second press ends the
    // session.
    press_connect();
    EXPECT_TRUE(app->presets().empty());
}

TEST_F(Presets, GotoWaitsForASilentCameraOffTheUiThread) {
    connect_to("127.0.0.126", "Camhi", "P1:Gate");
    // The camera goes silent: it still takes the connection, but never answers.
    camera->stop();
    // Takes over the address and port the window is connected to, 8080 for Camhi, so the real
    // simulator has to be stopped first to free them.
    kavrel::testing::HostileHttpServer silent("127.0.0.126", 8080,
                                              {.mode = kavrel::testing::HostileReply::Mode::Silent});
    ASSERT_TRUE(silent.start());
    type_preset("Gate");
    // Clicks directly, because click() would wait for the operation to end and leave no time to
    // check the window meanwhile.
    QTest::mouseClick(widget<QPushButton>("goto_preset_button"), Qt::LeftButton);
    // The click has returned with the operation still counted, so the request is not being waited
    // for on the UI thread.
    EXPECT_EQ(app->camera_operations_under_way(), 1);
    // The window goes on meanwhile: a page switch is carried out at once.
    QTest::mouseClick(widget<QPushButton>("ustawienia_button"), Qt::LeftButton);
    EXPECT_TRUE(widget<QWidget>("timelapse_frame")->isVisible());
    // Still under way after the page switch, which shows that the window responded during the wait
    // and not after it.
    EXPECT_EQ(app->camera_operations_under_way(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
    // The request's time-out ends it with the operation's failure box.
    ASSERT_TRUE(kavrel::testing::wait_until([&] { return app->camera_operations_under_way() == 0; }, std::chrono::seconds(30)));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Wystąpił błąd: ")) << boxes.boxes[0].text.toStdString();
}

}  // namespace
