// CameraApp's header, menu bar and page switches. Every widget stands in the cell the
// layout table gives it; a page switch hides the hide set and shows the page's widgets,
// so typed values, selections and running activities stay as they are.
#include "app/camera_app.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

#include "app/page_layout.h"

namespace kavrel {
namespace {

// Two opposite sides set no flag for that direction, and Qt then stretches the widget across the
// cell. One side aligns to it, and none centres. So "nsew" gives no flags and fills the cell, "ew"
// gives AlignVCenter at full width, "w" gives AlignLeft with AlignVCenter, and "" centres both
// ways.
Qt::Alignment alignment_for(const std::string& sticky) {
    const bool n = sticky.find('n') != std::string::npos, s = sticky.find('s') != std::string::npos;
    const bool e = sticky.find('e') != std::string::npos, w = sticky.find('w') != std::string::npos;
    Qt::Alignment a;
    if (!(e && w)) a |= e ? Qt::AlignRight : w ? Qt::AlignLeft : Qt::AlignHCenter;
    if (!(n && s)) a |= n ? Qt::AlignTop : s ? Qt::AlignBottom : Qt::AlignVCenter;
    return a;
}

}  // namespace

// The widget needs its object name, and its parent a QGridLayout, before this call. Without a
// table entry, a parent or such a grid it returns silently and the widget is not placed.
void CameraApp::place(QWidget* widget) {
    const std::optional<layout::Cell> cell = layout::cell_of(widget->objectName().toStdString());
    if (!cell) return;
    QWidget* parent = widget->parentWidget();
    auto* grid = parent ? qobject_cast<QGridLayout*>(parent->layout()) : nullptr;
    if (!grid) return;
    // addWidget takes the row span first, while Cell stores the column span first. Swapping them
    // would make video_label 4 rows high and 10 columns wide.
    grid->addWidget(widget, cell->row, cell->column, cell->row_span, cell->column_span,
                    alignment_for(cell->sticky));
}

void CameraApp::create_custom_menu() {
    auto* menu_frame = new QFrame(master_);
    menu_frame->setObjectName("menu_frame");
    menu_frame->setStyleSheet("QFrame#menu_frame { background: #ff0033; }");
    auto* grid = new QGridLayout(menu_frame);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(10);

    QFont font("Helvetica", 12, QFont::Bold);
    struct Item {
        const char* name;
        const char* text;
        const char* background;
        const char* foreground;
        void (CameraApp::*action)();
    };
    const Item items[] = {
        {"glowna_button", "Główna", "#FFC107", "blue", &CameraApp::show_default_widgets},
        {"ustawienia_button", "Timelaps", "#ffccff", "black", &CameraApp::show_settings},
        {"kontrola_button", "Presety", "white", "black", &CameraApp::show_ptz_control},
        {"pomoc_button", "Pomoc", "#9933cc", "white", &CameraApp::open_instructions},
    };
    for (const Item& item : items) {
        auto* button = new QPushButton(item.text, menu_frame);
        button->setObjectName(item.name);
        button->setFont(font);
        button->setStyleSheet(QString("QPushButton { background: %1; color: %2; padding: 3px 8px; }")
                                  .arg(item.background, item.foreground));
        connect(button, &QPushButton::clicked, this, item.action);
        place(button);
    }
    place(menu_frame);
    // Made after the window is shown, so it has to be shown itself.
    menu_frame->show();
}

// findChild searches through all levels below master_, so children of frames are found as well. It
// returns one match, so object names must be unique in the window.
void CameraApp::hide_all_widgets() {
    for (const std::string& name : layout::hide_set())
        if (QWidget* widget = master_->findChild<QWidget*>(QString::fromStdString(name))) widget->hide();
}

// Hiding has to come first: the new page may share widgets with the old one, and hiding later
// would take them away again. The header comes last because the hide set has just removed it.
void CameraApp::show_page(layout::Page page) {
    hide_all_widgets();
    for (const std::string& name : layout::page_widgets(page))
        if (QWidget* widget = master_->findChild<QWidget*>(QString::fromStdString(name))) widget->show();
    for (const std::string& name : layout::header_widgets())
        if (QWidget* widget = master_->findChild<QWidget*>(QString::fromStdString(name))) widget->show();
}

// Also called by initialize_ui once the widgets exist, so the window opens on the Main page.
void CameraApp::show_default_widgets() { show_page(layout::Page::Main); }
void CameraApp::show_settings() { show_page(layout::Page::Timelapse); }
void CameraApp::show_ptz_control() { show_page(layout::Page::Presets); }

}  // namespace kavrel
