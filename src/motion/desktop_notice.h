// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus, QtDBus). The call is sent without waiting
// for its answer, so the window never waits on the bus; without a session bus or a service the
// notice is simply not shown (said once on the console).
#pragma once

#include <QObject>
#include <QString>

namespace kavrel {

class DesktopNotice : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotice(QObject* parent = nullptr);

    // `summary` and `body` are shown as plain text (markup characters are escaped for servers
    // that read markup in the body).
    void show(const QString& summary, const QString& body);

    // Notifications sent, and answered by a server with an id.
    int sent() const { return sent_; }
    int answered() const { return answered_; }

signals:
    void answered_now(unsigned id);

private:
    int sent_ = 0;
    int answered_ = 0;
    bool told_missing_ = false;
};

}  // namespace kavrel
