// The timelapse page's widgets: the "Utwórz Zdjęcia" caption, the timelapse frame with the
// interval, folder, save options, hours, days and the Start/Stop buttons.
#include "app/camera_app.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/action_guard.h"
#include "timelapse/timelapse_room.h"

namespace kavrel {
namespace {

// The "#name" selector in the style sheet limits the background and border to this one frame. A
// plain "QFrame" rule would also reach the labels inside it, since QLabel derives from QFrame. For
// "days_frame" the rule reads "QFrame#days_frame { ... }", so it matches only while the object
// name stays equal to the name in the rule.
QFrame* make_bordered_frame(QWidget* parent, const char* name, const char* background) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    frame->setStyleSheet(
        QString("QFrame#%1 { background: %2; border: 1px solid black; }").arg(name, background));
    return frame;
}

QLabel* make_label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setStyleSheet("background: #F0F0F0;");
    return label;
}

// The normal rule fixes the text colour at black for every state, so the disabled state needs its
// own rule to look greyed out.
QPushButton* make_button(QWidget* parent, const char* name, const char* text, const char* background) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setStyleSheet(QString("QPushButton { background: %1; color: black; padding: 4px 10px; }"
                                  " QPushButton:disabled { color: gray; }")
                              .arg(background));
    return button;
}

// Fills the box from the shared hour list and leaves it with no hour chosen, so that "not chosen
// yet" can be told apart from "00:00".
QComboBox* make_hour_combo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    for (const std::string& hour : timelapse::hour_list()) combo->addItem(QString::fromStdString(hour));
    // Adding the first item to an empty box selects it, so the selection is cleared after the
    // loop. Cleared earlier, "00:00" would end up chosen.
    combo->setCurrentIndex(-1);
    // Five characters is the length of an entry such as "23:30". With the policy below, the width
    // follows this number and not the items.
    combo->setMinimumContentsLength(5);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

}  // namespace

// Builds the widgets first, then places them, then connects their signals, and takes the first
// copy of their values last. It needs timelapse_ to exist and its days to be filled already: with
// an empty list the days frame gets no tick boxes.
void CameraApp::create_timelapse_widgets() {
    TimelapseRoom& room = *timelapse_;

    // Under the camera-selection frame, which covers it on the main page.
    room.zdjecia_label = new QLabel(QString::fromUtf8("Utwórz Zdjęcia"), master_);
    room.zdjecia_label->setObjectName("zdjecia_label");
    room.zdjecia_label->setStyleSheet("background: #4CAF50; color: black;");
    room.zdjecia_label->setFont(QFont("Helvetica", 9, QFont::Bold));
    room.zdjecia_label->setAlignment(Qt::AlignCenter);
    place(room.zdjecia_label);
    room.zdjecia_label->lower();

    timelapse_frame_ = make_bordered_frame(master_, "timelapse_frame", "#F0F0F0");
    auto* grid = new QGridLayout(timelapse_frame_);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(6);

    make_label(timelapse_frame_, "interval_label", "Czas w sek.:");
    room.interval_entry = new QLineEdit("60", timelapse_frame_);
    room.interval_entry->setObjectName("interval_entry");
    make_label(timelapse_frame_, "save_path_label", "Ścieżka zapisu:");
    save_path_entry_ = new QLineEdit(timelapse_frame_);
    save_path_entry_->setObjectName("save_path_entry");
    room.browse_button = make_button(timelapse_frame_, "browse_button", "Przeglądaj...", "#8FBC8F");
    room.start_timelapse_button = make_button(timelapse_frame_, "start_timelapse_button", "Start Timelapse", "#3299CC");
    room.stop_timelapse_button = make_button(timelapse_frame_, "stop_timelapse_button", "Stop Timelapse", "#ADEAEA");

    // save_option_var: exactly one of the three, "local" at start.
    room.save_option_group = new QButtonGroup(timelapse_frame_);
    room.save_option_group->setExclusive(true);
    // The value travels as a property on the button, and refresh_timelapse_schedule reads it back
    // from the checked one. The visible text can therefore change without altering the stored
    // option.
    const auto make_radio = [&](const char* name, const char* text, const char* value) {
        auto* radio = new QRadioButton(QString::fromUtf8(text), timelapse_frame_);
        radio->setObjectName(name);
        radio->setProperty("save_option", value);
        radio->setStyleSheet("background: #F0F0F0;");
        room.save_option_group->addButton(radio);
        return radio;
    };
    room.local_radio = make_radio("local_radio", "Zapis lokalny", "local");
    room.ftp_radio = make_radio("ftp_radio", "Zapis na FTP", "ftp");
    room.disk_ftp_radio = make_radio("disk_ftp_radio", "Zapis na Dysk i FTP", "disk_ftp");
    // Checked before buttonToggled is connected, so this starts no refresh; the call at the end of
    // the function picks it up.
    room.local_radio->setChecked(true);

    make_label(timelapse_frame_, "start_hour_label", "Godz.Startu:");
    room.start_hour_combo = make_hour_combo(timelapse_frame_, "start_hour_combo");
    make_label(timelapse_frame_, "end_hour_label", "Godz.Koniec:");
    room.end_hour_combo = make_hour_combo(timelapse_frame_, "end_hour_combo");

    room.days_frame = make_bordered_frame(timelapse_frame_, "days_frame", "#f0f4c3");
    auto* days_grid = new QGridLayout(room.days_frame);
    days_grid->setContentsMargins(2, 2, 2, 2);
    // The columns follow the order of the days vector. The map of tick boxes is sorted by name and
    // could not give that order.
    for (std::size_t column = 0; column < room.days.size(); ++column) {
        const QString day = QString::fromStdString(room.days[column]);
        auto* check = new QCheckBox(day, room.days_frame);
        check->setObjectName("day_" + day);
        check->setStyleSheet("background: #f0f4c3;");
        days_grid->addWidget(check, 0, static_cast<int>(column), Qt::AlignLeft);
        room.days_checkboxes[room.days[column]] = check;
        connect(check, &QCheckBox::toggled, this, [this] { timelapse_->refresh_timelapse_schedule(); });
    }

    // Only direct children are taken: the day tick boxes belong to days_frame and already sit in
    // its grid. The loop must come after the last widget is created, or that widget would be
    // missed.
    for (QWidget* widget : timelapse_frame_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        place(widget);
    place(timelapse_frame_);

    const auto refresh = [this] { timelapse_->refresh_timelapse_schedule(); };
    // Connected after the boxes are filled, so adding the items and clearing the selection cause
    // no refreshes.
    connect(room.start_hour_combo, &QComboBox::currentIndexChanged, this, refresh);
    connect(room.end_hour_combo, &QComboBox::currentIndexChanged, this, refresh);
    // Changing the option toggles two buttons, one off and one on, so refresh runs twice; the
    // second run leaves the new option in place.
    connect(room.save_option_group, &QButtonGroup::buttonToggled, this, refresh);
    connect(room.browse_button, &QPushButton::clicked, this,
            [this] { run_guarded("browse_save_path", [this] { browse_save_path(); }); });
    connect(room.start_timelapse_button, &QPushButton::clicked, this,
            [this] { run_guarded("start_timelapse", [this] { start_timelapse(); }); });
    connect(room.stop_timelapse_button, &QPushButton::clicked, this,
            [this] { run_guarded("stop_timelapse", [this] { stop_timelapse(); }); });
    room.refresh_timelapse_schedule();
}

// Builds a whole schedule from the widgets and then replaces the shared one in a single step, so a
// reader holding the mutex sees the old or the new values, not a mix. With "Pon" ticked, 22:00 to
// 06:00 and the third radio button, it stores {"Pon"}, "22:00", "06:00" and "disk_ftp". It reads
// widgets, so it must run on the UI thread.
void TimelapseRoom::refresh_timelapse_schedule() {
    TimelapseRoom& room = *this;
    timelapse::Schedule schedule;
    for (const auto& [day, check] : room.days_checkboxes)
        if (check->isChecked()) schedule.ticked_days.insert(day);
    // A combo box with no selection gives the empty text.
    schedule.start_hour = room.start_hour_combo->currentText().toStdString();
    schedule.end_hour = room.end_hour_combo->currentText().toStdString();
    // With no button checked, the option keeps the "local" that Schedule starts with.
    if (QAbstractButton* checked = room.save_option_group->checkedButton())
        schedule.save_option = checked->property("save_option").toString().toStdString();
    // These two are written without the mutex, so the capture thread must not read them. They are
    // also set before the move below, after which the local strings no longer have a known
    // content.
    room.start_hour_var = QString::fromStdString(schedule.start_hour);
    room.end_hour_var = QString::fromStdString(schedule.end_hour);
    // Taken only now, so that the capture thread waits for a move and not for the reading of the
    // widgets.
    std::lock_guard lock(room.values_mutex);
    room.schedule = std::move(schedule);
}

}  // namespace kavrel
