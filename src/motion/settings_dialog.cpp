// "Ustawienia ruchu": the options of motion detection in a dialog of their own, applied and
// kept on OK.
#include "motion/motion_watch.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "app/camera_app.h"
#include "motion/clip_recorder.h"
#include "motion/motion_texts.h"

namespace kavrel {

// Builds the dialog from options_ and returns while it is still open; the values come back through
// the accepted handler, and Cancel changes nothing.
void MotionWatch::show_settings() {
    // The open dialog is found by its object name, so this string must match the one set below, or
    // a second dialog would open beside the first.
    if (QDialog* open = app_.master()->findChild<QDialog*>("motion_settings_dialog")) {
        open->raise();
        return;
    }
    const std::string& lang = app_.language();
    auto t = [&](const char* polish) { return motion::text(lang, polish); };
    auto* dialog = new QDialog(app_.master());
    dialog->setObjectName("motion_settings_dialog");
    // Nobody keeps a pointer to the dialog: closing it deletes it along with its child widgets,
    // and the next call builds a fresh one from the options of that moment.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t("Ustawienia ruchu"));
    auto* form = new QFormLayout(dialog);

    auto* sensitivity = new QSlider(Qt::Horizontal, dialog);
    sensitivity->setObjectName("motion_sensitivity_slider");
    // The range comes before the value: a new slider ends at 99, so a kept sensitivity of 100
    // would be cut to 99 if set first.
    sensitivity->setRange(1, 100);
    sensitivity->setValue(options_.sensitivity);
    form->addRow(t("Czułość:"), sensitivity);

    // This helper and spin capture locals by reference, which holds only because both are called
    // before the function returns.
    auto check = [&](const char* name, const char* label, bool on) {
        auto* box = new QCheckBox(t(label), dialog);
        box->setObjectName(name);
        box->setChecked(on);
        form->addRow(box);
        return box;
    };
    QCheckBox* photo = check("motion_photo_check", "Zdjęcie zdarzenia", options_.photo);
    QCheckBox* clip = check("motion_clip_check", "Nagranie zdarzenia", options_.clip);
    auto spin = [&](const char* name, const char* label, int value, int most) {
        auto* box = new QSpinBox(dialog);
        box->setObjectName(name);
        box->setRange(0, most);
        box->setValue(value);
        form->addRow(t(label), box);
        return box;
    };
    QSpinBox* pre = spin("motion_pre_roll_spin", "Sekundy przed:", options_.pre_roll, ClipRecorder::kMaxPreRoll);
    QSpinBox* post = spin("motion_post_roll_spin", "Sekundy po:", options_.post_roll, 60);
    QCheckBox* ftp = check("motion_ftp_check", "Wyślij na FTP", options_.ftp);
    QCheckBox* notify = check("motion_notify_check", "Powiadomienie na pulpicie", options_.notify);
    QCheckBox* schedule = check("motion_schedule_check", "Tylko w dni i godziny timelapsu", options_.schedule);

    auto* folder_row = new QHBoxLayout;
    auto* folder = new QLineEdit(options_.folder, dialog);
    folder->setObjectName("motion_folder_entry");
    folder->setPlaceholderText(t("(folder timelapsu)"));
    auto* browse = new QPushButton(t("Przeglądaj"), dialog);
    browse->setObjectName("motion_browse_button");
    folder_row->addWidget(folder);
    folder_row->addWidget(browse);
    form->addRow(t("Folder:"), folder_row);
    connect(browse, &QPushButton::clicked, dialog, [dialog, folder] {
        const QString chosen = QFileDialog::getExistingDirectory(dialog, QString(), folder->text());
        // A cancelled folder choice gives an empty string, which must not wipe what was typed.
        if (!chosen.isEmpty()) folder->setText(chosen);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName("motion_settings_buttons");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Runs after show_settings has returned, so the widget pointers are captured by value; the
    // dialog is the context object, so the connection ends with it.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=, this] {
        // Starts from the options as they are at OK, not as they were at opening: a field with no
        // widget here, such as enabled, keeps a change made meanwhile.
        Options o = options_;
        o.sensitivity = sensitivity->value();
        o.photo = photo->isChecked();
        o.clip = clip->isChecked();
        o.pre_roll = pre->value();
        o.post_roll = post->value();
        o.ftp = ftp->isChecked();
        o.notify = notify->isChecked();
        o.schedule = schedule->isChecked();
        // A folder of blanks only becomes empty, which stands for the timelapse's folder.
        o.folder = folder->text().trimmed();
        set_options(o);
        dialog->accept();
    });
    // Does not block, unlike exec(): the caller goes on at once.
    dialog->open();
}

}  // namespace kavrel
