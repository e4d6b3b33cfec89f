// "Zdarzenia ruchu": the events in the folder, newest first, each with its photo's thumbnail,
// its start time and its clip's length; a double-click opens the clip (else the photo) with
// the system's viewer; "Usuń" removes the chosen events' files. Read from the folder each time
// it is shown or refreshed, so it survives a restart.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace kavrel::motion {

class EventsWindow : public QWidget {
    Q_OBJECT

public:
    EventsWindow(QWidget* owner, QString folder, const std::string& language);

    void set_folder(const QString& folder);
    void refresh();
    // Tests put in their own way of opening a file.
    void set_opener(std::function<void(const QString&)> opener) { opener_ = std::move(opener); }
    static constexpr int kMostShown = 500;

private:
    void open_item(QTreeWidgetItem* item);
    void delete_chosen();

    QString folder_;
    std::string language_;
    QTreeWidget* list_ = nullptr;
    std::function<void(const QString&)> opener_;
};

}  // namespace kavrel::motion
