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

    grid_ = new QGridLayout(master_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    grid_->setSizeConstraint(QLayout::SetMinimumSize);

    // Header: the logo, held by its label for the whole run.
    QPixmap logo("kavrel.png");
    if (logo.isNull()) throw std::runtime_error("nie można wczytać pliku kavrel.png");
    logo_label_ = new QLabel(master_);
    logo_label_->setObjectName("logo_label");
    logo_label_->setPixmap(logo.scaled(150, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    place(logo_label_);
    // The logo keeps to the left of its three columns, clear of the help button in the third.
    grid_->setAlignment(logo_label_, Qt::AlignLeft | Qt::AlignVCenter);

    instructions_button_ = new QPushButton(text("Instrukcja"), master_);
    instructions_button_->setObjectName("instructions_button");
    instructions_button_->setStyleSheet("QPushButton { background: blue; color: white; padding: 4px 10px; }");
    connect(instructions_button_, &QPushButton::clicked, this, &CameraApp::open_instructions);
    place(instructions_button_);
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
    input_frame_ = make_panel_frame(master_, "input_frame");
    auto* input_grid = new QGridLayout(input_frame_);
    input_grid->setContentsMargins(5, 5, 5, 5);
    input_grid->setSpacing(10);
    ip_label_ = make_panel_label(input_frame_, "ip_label", text("Adres IP:"));
    ip_entry_ = make_entry(input_frame_, "ip_entry");
    login_label_ = make_panel_label(input_frame_, "login_label", text("Login:"));
    login_entry_ = make_entry(input_frame_, "login_entry");
    password_label_ = make_panel_label(input_frame_, "password_label", text("Hasło:"));
    password_entry_ = make_entry(input_frame_, "password_entry");
    password_entry_->setEchoMode(QLineEdit::Password);
    connect_button_ = new QPushButton(text("Połącz"), input_frame_);
    connect_button_->setObjectName("connect_button");
    connect_button_->setStyleSheet("QPushButton { background: #4CAF50; color: white; padding: 4px 12px; }");
    connect(connect_button_, &QPushButton::clicked, this,
            [this] { run_guarded("connect_and_start_stream", [this] { connect_and_start_stream(); }); });
    for (QWidget* widget : std::initializer_list<QWidget*>{ip_label_, ip_entry_, login_label_, login_entry_,
                                                          password_label_, password_entry_, connect_button_})
        place(widget);
    // The button spans both columns, stretched like the panel.
    input_grid->setAlignment(connect_button_, {});
    place(input_frame_);

    create_ptz_widgets();
    create_preset_widgets();
    create_tour_widgets();
    create_timelapse_widgets();
    create_movie_widgets();
    create_recording_widgets();
    create_ftp_settings();

    // Everything stays at the top left; a larger window adds background right and below.
    grid_->setRowStretch(100, 1);
    grid_->setColumnStretch(100, 1);
}

}  // namespace kavrel
