/*
 * Shows the motion events found in a folder as a list and lets the user open or delete their
 * files. refresh() rebuilds the list from the file names and stores each event's paths in its row;
 * opening and deleting work from those stored paths. The folder is the only record, so a deletion
 * ends with another refresh().
 */
#include "motion/events_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "motion/clip_recorder.h"
#include "motion/motion_files.h"
#include "motion/motion_texts.h"

namespace kavrel::motion {
namespace {

// The first role holds the file a double-click opens, the second the event's other file, if there
// is one.
constexpr int kPathRole = Qt::UserRole;
constexpr int kOtherPathRole = Qt::UserRole + 1;

QPixmap thumbnail_of(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size();
    // Set before read() so that the reader delivers the small picture directly; 640x480 becomes
    // 90x68. When the size is unknown the picture is read at full size.
    if (size.isValid()) reader.setScaledSize(size.scaled(QSize(120, 68), Qt::KeepAspectRatio));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace

EventsWindow::EventsWindow(QWidget* owner, QString folder, const std::string& language)
    : QWidget(owner, Qt::Window), folder_(std::move(folder)), language_(language) {
    setObjectName("motion_events_window");
    // Closing destroys the window, so a plain pointer to it kept elsewhere is then dangling.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text(language_, "Zdarzenia ruchu"));
    resize(620, 480);
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("motion_events_list");
    list_->setColumnCount(3);
    list_->setHeaderLabels({text(language_, "Początek"), text(language_, "Długość"), text(language_, "Pliki")});
    list_->setIconSize(QSize(120, 68));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* refresh_button = new QPushButton(text(language_, "Odśwież"), this);
    refresh_button->setObjectName("motion_refresh_button");
    auto* delete_button = new QPushButton(text(language_, "Usuń"), this);
    delete_button->setObjectName("motion_delete_button");
    buttons->addWidget(refresh_button);
    buttons->addStretch();
    buttons->addWidget(delete_button);
    layout->addLayout(buttons);
    connect(refresh_button, &QPushButton::clicked, this, &EventsWindow::refresh);
    connect(delete_button, &QPushButton::clicked, this, &EventsWindow::delete_chosen);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { open_item(item); });
    opener_ = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    refresh();
}

void EventsWindow::set_folder(const QString& folder) {
    folder_ = folder;
    refresh();
}

void EventsWindow::refresh() {
    list_->clear();
    // An empty path would make QDir list the current directory.
    if (folder_.isEmpty()) return;
    const QDir dir(folder_);
    std::vector<std::string> names;
    for (const QString& name : dir.entryList({"ruch_*.jpg", "ruch_*.mkv"}, QDir::Files))
        names.push_back(name.toStdString());
    int shown = 0;
    for (const EventEntry& e : events_from_names(names)) {
        // Stops at the 501st event, before its thumbnail and clip are read. Which events are left
        // out depends on the order events_from_names() returns.
        if (++shown > kMostShown) break;
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(start_text(e.start)));
        const QString photo = e.photo.empty() ? QString() : dir.filePath(QString::fromStdString(e.photo));
        const QString clip = e.clip.empty() ? QString() : dir.filePath(QString::fromStdString(e.clip));
        if (!photo.isEmpty()) item->setIcon(0, thumbnail_of(photo));
        if (!clip.isEmpty()) {
            const double seconds = clip_length(clip.toStdString());
            // A clip whose length cannot be read is still listed, with this column empty.
            if (seconds >= 0) item->setText(1, QString::fromStdString(length_text(seconds)));
        }
        QStringList files;
        if (!e.photo.empty()) files << QString::fromStdString(e.photo);
        if (!e.clip.empty()) files << QString::fromStdString(e.clip);
        item->setText(2, files.join(", "));
        // The clip comes first and the photo fills in for it; with both present the photo goes
        // into the second role, so that deleting finds both.
        item->setData(0, kPathRole, clip.isEmpty() ? photo : clip);
        item->setData(0, kOtherPathRole, clip.isEmpty() ? QString() : photo);
    }
}

void EventsWindow::open_item(QTreeWidgetItem* item) {
    const QString path = item->data(0, kPathRole).toString();
    // set_opener() may have put in an empty function, and calling that would throw.
    if (!path.isEmpty() && opener_) opener_(path);
}

// The rows stay in place while their files are removed, so the selected pointers remain valid
// until refresh() clears the list. A file that could not be removed shows up again there.
void EventsWindow::delete_chosen() {
    for (QTreeWidgetItem* item : list_->selectedItems())
        for (int role : {kPathRole, kOtherPathRole}) {
            const QString path = item->data(0, role).toString();
            if (!path.isEmpty()) QFile::remove(path);
        }
    refresh();
}

}  // namespace kavrel::motion
