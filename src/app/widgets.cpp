// The window's widgets and their grid cells. The pages, menu bar and their switches fill
// in create_custom_menu as they land; until then the window shows the connection panel.
#include "app/camera_app.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <stdexcept>

#include "app/action_guard.h"
#include "app/texts.h"
#include "camera/families.h"
#include "camera/live_view_room.h"

namespace kavrel {
namespace {

QFrame* make_panel_frame(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    frame->setStyleSheet(QString("QFrame#%1 { background: #F0F0F0; border: 1px solid black; }").arg(name));
    return frame;
}

QLabel* make_panel_label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet("background: #F0F0F0;");
    return label;
}

QLineEdit* make_entry(QWidget* parent, const char* name) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    return entry;
}

}  // namespace

void CameraApp::create_widgets() {
    master_->setObjectName("master");
    master_->setStyleSheet("QWidget#master { background: #99ffff; }");

    auto* grid = new QGridLayout(master_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetMinimumSize);

    // Header: the logo, held by its label for the whole run.
    QPixmap logo("kavrel.png");
    if (logo.isNull()) throw std::runtime_error("nie można wczytać pliku kavrel.png");
    auto* logo_label = new QLabel(master_);
    logo_label->setObjectName("logo_label");
    logo_label->setPixmap(logo.scaled(150, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    place(logo_label);
    // The logo keeps to the left of its three columns, clear of the help button in the third.
    grid->setAlignment(logo_label, Qt::AlignLeft | Qt::AlignVCenter);

    auto* instructions_button = new QPushButton(text("Instrukcja"), master_);
    instructions_button->setObjectName("instructions_button");
    instructions_button->setStyleSheet("QPushButton { background: blue; color: white; padding: 4px 10px; }");
    connect(instructions_button, &QPushButton::clicked, this, &CameraApp::open_instructions);
    place(instructions_button);
    place(language_dropdown_);

    place(live_->video_label);

    // Camera family.
    camera_dropdown_frame_ = make_panel_frame(master_, "camera_dropdown_frame");
    auto* family_grid = new QGridLayout(camera_dropdown_frame_);
    camera_dropdown_ = new QComboBox(camera_dropdown_frame_);
    camera_dropdown_->setObjectName("camera_dropdown");
    for (const std::string& key : family_keys()) camera_dropdown_->addItem(QString::fromStdString(key));
    // Read-only, showing a placeholder that is not one of its values.
    camera_dropdown_->setEditable(false);
    camera_dropdown_->setPlaceholderText(text("Wybierz Kamerę"));
    camera_dropdown_->setCurrentIndex(-1);
    family_grid->setContentsMargins(30, 20, 30, 20);
    place(camera_dropdown_);
    create_scan_button();
    place(camera_dropdown_frame_);

    // Address, login, password, Connect.
    auto* input_frame = make_panel_frame(master_, "input_frame");
    auto* input_grid = new QGridLayout(input_frame);
    input_grid->setContentsMargins(5, 5, 5, 5);
    input_grid->setSpacing(10);
    auto* ip_label = make_panel_label(input_frame, "ip_label", text("Adres IP:"));
    ip_entry_ = make_entry(input_frame, "ip_entry");
    auto* login_label = make_panel_label(input_frame, "login_label", text("Login:"));
    login_entry_ = make_entry(input_frame, "login_entry");
    auto* password_label = make_panel_label(input_frame, "password_label", text("Hasło:"));
    password_entry_ = make_entry(input_frame, "password_entry");
    password_entry_->setEchoMode(QLineEdit::Password);
    connect_button_ = new QPushButton(text("Połącz"), input_frame);
    connect_button_->setObjectName("connect_button");
    connect_button_->setStyleSheet("QPushButton { background: #4CAF50; color: white; padding: 4px 12px; }");
    connect(connect_button_, &QPushButton::clicked, this,
            [this] { run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); }); });
    for (QWidget* widget : std::initializer_list<QWidget*>{ip_label, ip_entry_, login_label, login_entry_,
                                                          password_label, password_entry_, connect_button_})
        place(widget);
    // The button spans both columns, stretched like the panel.
    input_grid->setAlignment(connect_button_, {});
    place(input_frame);

    create_ptz_widgets();
    create_preset_widgets();
    create_tour_widgets();
    create_timelapse_widgets();
    create_movie_widgets();
    create_recording_widgets();
    create_ftp_settings();

    // Everything stays at the top left; a larger window adds background right and below.
    grid->setRowStretch(100, 1);
    grid->setColumnStretch(100, 1);
}

}  // namespace kavrel
