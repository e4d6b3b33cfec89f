// The menu bar's pages and the language selector, through the window.
#include <QAbstractItemView>
#include <QGridLayout>
#include <QSlider>

#include "app/page_layout.h"
#include "video/video_stream.h"
#include "app_fixture.h"
#include "camsim_process.h"

namespace {

using namespace std::chrono_literals;
using kavrel::layout::Page;
using kavrel::testing::AppFixture;
using kavrel::testing::CamsimProcess;
using kavrel::testing::ModalWatcher;
using kavrel::testing::wait_until;

// Drives the window the way an operator does, with clicks and keystrokes, then reads back widget
// visibility, texts and the app's own state. The fixture supplies the window, the app and the
// widget lookup. The helpers that use ASSERT leave just themselves when one fails, so the calling
// test goes on and its own expectations fail as well.
class Pages : public AppFixture {
protected:
    void go_to(const char* menu_button) { QTest::mouseClick(widget<QPushButton>(menu_button), Qt::LeftButton); }

    // Chooses a language from the selector's list, as the operator does.
    void choose_language(const QString& name) {
        // The choice has to arrive as a click on the open list. Setting the combo's index from
        // code would bypass the path an operator's click takes, and that path is what these tests
        // measure.
        auto* selector = widget<QComboBox>("language_dropdown");
        selector->showPopup();
        QAbstractItemView* list = selector->view();
        ASSERT_TRUE(wait_until([&] { return list->isVisible(); }, 2s));
        // The list ignores a release that comes right after it opened (the opening click's own).
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The entry is looked up by its visible text, so the name must match the list's spelling
        // exactly, as "Polski" does. Its rectangle is in viewport coordinates, which is why the
        // click goes to the viewport and not to the list itself.
        const QModelIndex entry = selector->model()->index(selector->findText(name), 0);
        list->setCurrentIndex(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
        ASSERT_TRUE(wait_until([&] { return !list->isVisible(); }, 2s));
    }

    // Every widget of the hide set that exists is seen exactly when the page shows it.
    void expect_page(Page page) {
        // The expected set is the page's own widgets plus the header, which belongs to all pages.
        // Whatever else is in the hide set must be invisible, so a widget left over from the
        // previous page fails here too.
        std::vector<std::string> shown = kavrel::layout::page_widgets(page);
        for (const std::string& name : kavrel::layout::header_widgets()) shown.push_back(name);
        int checked = 0;
        for (const std::string& name : kavrel::layout::hide_set()) {
            auto* w = master->findChild<QWidget*>(QString::fromStdString(name));
            if (!w) continue;  // built by a later room
            const bool expected = std::find(shown.begin(), shown.end(), name) != shown.end();
            EXPECT_EQ(w->isVisible(), expected) << name;
            ++checked;
        }
        // Missing widgets are skipped above, so without this floor a renamed or unbuilt window
        // would pass with nothing compared.
        EXPECT_GE(checked, 20);
        // Never in the hide set: seen on every page.
        for (const char* name : {"logo_label", "video_label", "menu_frame", "ptz_speed_frame"})
            EXPECT_TRUE(widget<QWidget>(name)->isVisible()) << name;
    }

    // Looks at direct children of the window and matches on the object name, since captions share
    // one name and findChild would return a single one. The cast is unchecked, so the name must
    // stay reserved for labels.
    std::vector<QLabel*> captions() {
        std::vector<QLabel*> found;
        for (QObject* child : master->children())  // in stacking order, lowest first
            if (child->objectName() == "caption_label") found.push_back(static_cast<QLabel*>(child));
        return found;
    }
};

TEST_F(Pages, EachMenuButtonShowsItsPageAndStartUpShowsTheMain) {
    expect_page(Page::Main);
    // The slider follows the page although the frame "ptz_speed_frame" is seen on all of them, so
    // the two are checked separately.
    EXPECT_FALSE(widget<QSlider>("ptz_speed_slider")->isVisible());
    go_to("ustawienia_button");
    expect_page(Page::Timelapse);
    go_to("kontrola_button");
    expect_page(Page::Presets);
    EXPECT_TRUE(widget<QSlider>("ptz_speed_slider")->isVisible());
    EXPECT_TRUE(widget<QWidget>("ptz_up_button")->isVisible());
    go_to("glowna_button");
    expect_page(Page::Main);
    // The menu keeps its look whatever page is shown.
    EXPECT_EQ(widget<QPushButton>("glowna_button")->text(), "Główna");
    EXPECT_EQ(widget<QPushButton>("ustawienia_button")->text(), "Timelaps");
    EXPECT_EQ(widget<QPushButton>("kontrola_button")->text(), "Presety");
    EXPECT_EQ(widget<QPushButton>("pomoc_button")->text(), "Pomoc");
}

TEST_F(Pages, SwitchingKeepsTypedValuesChoicesAndTheRunningStream) {
    type_into(ip_entry(), "127.0.0.9");  // nothing listens: the PTZ session fails, the stream runs on
    type_into(login_entry(), "operator");
    type_into(password_entry(), "p@ss");
    choose_family("Videolink");
    widget<QSlider>("ptz_speed_slider")->setValue(73);
    press_connect();
    ASSERT_NE(app->video_stream(), nullptr);

    // The order starts from Main and enters Main twice, once from the presets page and once from
    // the timelapse page, so both ways back are covered.
    for (const char* page : {"ustawienia_button", "kontrola_button", "glowna_button", "ustawienia_button",
                             "glowna_button"}) {
        go_to(page);
        EXPECT_EQ(ip_entry()->text(), "127.0.0.9") << page;
        EXPECT_EQ(login_entry()->text(), "operator");
        EXPECT_EQ(password_entry()->text(), "p@ss");
        EXPECT_EQ(app->camera_var(), "Videolink");
        EXPECT_EQ(widget<QSlider>("ptz_speed_slider")->value(), 73);
        // ASSERT and not EXPECT, because the next line dereferences the stream.
        ASSERT_NE(app->video_stream(), nullptr);
        EXPECT_TRUE(app->video_stream()->is_streaming());
    }
}

TEST_F(Pages, ChoosingPolishAgainStillRelabelsClearsTheFamilyAndAddsTheCaption) {
    choose_family("Camhi");
    EXPECT_EQ(widget<QPushButton>("zoom_in_button")->text(), "Przybliż +");
    // Polski is already the language here, yet the choice must still act. The window is built with
    // "Przybliż +" while the relabelling writes "Przybliż", and that difference makes the second
    // pass visible.
    choose_language("Polski");
    EXPECT_EQ(widget<QPushButton>("zoom_in_button")->text(), "Przybliż");
    EXPECT_EQ(widget<QPushButton>("zoom_out_button")->text(), "Oddal");
    EXPECT_EQ(widget<QLabel>("ip_label")->text(), "Adres IP:");
    EXPECT_EQ(app->camera_var(), "Wybierz Kamerę");
    // Clearing has two sides: the variable goes back to the prompt text, and the list has no
    // selected entry, which Qt reports as index -1.
    EXPECT_EQ(camera_dropdown()->currentIndex(), -1);

    const auto shown = captions();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), "Prędkość PTZ:");
    EXPECT_TRUE(shown[0]->isVisible());
    int row, column, row_span, column_span;
    // The caption must sit in the window's own grid for indexOf to find it. Rows and columns count
    // from 0, so this is the sixth row and the fourth column.
    auto* grid = static_cast<QGridLayout*>(master->layout());
    grid->getItemPosition(grid->indexOf(shown[0]), &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 3);
    // It belongs to no page.
    go_to("ustawienia_button");
    EXPECT_TRUE(shown[0]->isVisible());
}

TEST_F(Pages, EnglishRelabelsExactlyTheTablesWidgetsAndConnectNeedsAFamilyAgain) {
    choose_language("English");
    EXPECT_EQ(app->language(), "English");
    const std::pair<const char*, const char*> relabelled[] = {
        {"ip_label", "IP Address:"}, {"login_label", "Login:"},     {"password_label", "Password:"},
        {"connect_button", "Connect"}, {"zoom_in_button", "Zoom +"}, {"zoom_out_button", "Zoom -"},
        {"instructions_button", "Instructions"}};
    // Labels and push buttons each have their own text() with no common base for it, so the cast
    // picks the reader. A new row must name one of these two kinds.
    for (const auto& [name, expected] : relabelled) {
        auto* w = widget<QWidget>(name);
        const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                      : qobject_cast<QPushButton*>(w)->text();
        EXPECT_EQ(text, expected) << name;
    }
    EXPECT_EQ(app->camera_var(), "Select Camera");
    // Outside the table nothing changes.
    EXPECT_EQ(widget<QLabel>("ptz_speed_label")->text(), "Prędkość PTZ:");
    EXPECT_EQ(widget<QPushButton>("ptz_up_button")->text(), "▲");
    EXPECT_EQ(widget<QPushButton>("kontrola_button")->text(), "Presety");
    EXPECT_EQ(master->windowTitle(), "Kavrel Kontrola kamer ONVIF");
    ASSERT_EQ(captions().size(), 1u);
    EXPECT_EQ(captions()[0]->text(), "PTZ Speed:");

    // The message boxes follow the language too.
    ModalWatcher boxes;
    // The address has to be valid, otherwise the box would complain about it and the missing
    // family would not be reached.
    type_into(ip_entry(), "127.0.0.1");
    press_connect();
    ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s));
    EXPECT_EQ(boxes.boxes[0].title, "Error");
    EXPECT_EQ(boxes.boxes[0].text,
              "Please select the camera type from the dropdown list and try again to establish a connection.");

    // Two changes leave two captions in the cell, the newer on top.
    choose_language("Polski");
    // A language change adds a caption and leaves the earlier one in place. captions() lists the
    // lowest first, so index 1 is the one the operator sees.
    const auto both = captions();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->text(), "PTZ Speed:");
    EXPECT_EQ(both[1]->text(), "Prędkość PTZ:");
}

TEST_F(Pages, ALanguageChosenWhileConnectedLeavesConnectAndDisconnectTheirPolishTexts) {
    CamsimProcess camera({.address = "127.0.0.72", .family = "Camhi", .password = "secret", .size = "640x360"});
    ASSERT_TRUE(camera.start()) << camera.error();
    type_into(ip_entry(), "127.0.0.72");
    choose_family("Camhi");
    type_into(password_entry(), "secret");
    press_connect();
    ASSERT_EQ(connect_button()->text(), "Rozłącz");

    choose_language("English");
    EXPECT_EQ(connect_button()->text(), "Connect");  // although a press would disconnect
    {
        ModalWatcher boxes;
        press_connect();  // the family was cleared: the check fails and nothing disconnects
        ASSERT_TRUE(wait_until([&] { return !boxes.boxes.empty(); }, 2s));
        ASSERT_NE(app->video_stream(), nullptr);
    }
    // With a family chosen again the check passes and the press disconnects, although the button
    // reads "Connect". The app then writes its own Polish texts, "Połącz" now and "Rozłącz" after
    // the next press.
    choose_family("Camhi");
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Połącz");
    EXPECT_EQ(app->video_stream(), nullptr);
    press_connect();
    EXPECT_EQ(connect_button()->text(), "Rozłącz");
}

TEST_F(Pages, TypingIntoTheLanguageFieldChangesNothing) {
    ModalWatcher boxes;  // Enter anywhere in the window is the Connect button's
    auto* selector = widget<QComboBox>("language_dropdown");
    selector->setFocus();
    selector->lineEdit()->selectAll();
    QTest::keyClicks(selector->lineEdit(), "English");
    QTest::keyClick(selector->lineEdit(), Qt::Key_Return);
    // Leaving the field is a second moment at which typed text could be taken as a choice, so
    // focus moves away and the event loop runs briefly before the checks.
    ip_entry()->setFocus();
    QTest::qWait(20);
    EXPECT_EQ(app->language(), "Polski");
    EXPECT_TRUE(captions().empty());
    // Exactly one box: Return pressed Connect once, with no address typed in this test, and typing
    // the language added none.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Nieprawidłowy adres IP.");
    // Still the text the window was built with. Even choosing Polski again would have turned it
    // into "Przybliż", so this shows that no relabelling ran.
    EXPECT_EQ(widget<QPushButton>("zoom_in_button")->text(), "Przybliż +");
}

}  // namespace
