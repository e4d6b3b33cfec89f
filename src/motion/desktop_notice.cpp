/*
 * Sends a notification to the desktop's D-Bus service and handles the answer later in a callback,
 * or, in builds without D-Bus support, prints a console line instead. The different failures share
 * one flag, so after the first message the later ones are silent, whatever their cause.
 */
#include "motion/desktop_notice.h"

#ifdef KAVREL_DESKTOP_NOTICE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

#include "media/console.h"

namespace kavrel {

DesktopNotice::DesktopNotice(QObject* parent) : QObject(parent) {}

void DesktopNotice::show(const QString& summary, const QString& body) {
#ifndef KAVREL_DESKTOP_NOTICE_DBUS
    (void)summary;
    (void)body;
    if (!told_missing_) media::console_line("Powiadomienia na pulpicie nie są dostępne w tym systemie.");
    told_missing_ = true;
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!told_missing_) media::console_line("Powiadomienie: brak magistrali D-Bus sesji; powiadomienia nie będą pokazywane.");
        told_missing_ = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QString plain = body.toHtmlEscaped();
    // The D-Bus signature is built from the C++ types, so the id must stay unsigned and the
    // timeout signed; 0 replaces no earlier notice and -1 leaves the duration to the server.
    call << QString("Kavrel-PTZ") << 0u << QString() << summary << plain << QStringList() << QVariantMap()
         << int(-1);
    ++sent_;
    // Owned by this object, so a late answer cannot reach a destroyed notice.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<unsigned> reply = *w;
        if (reply.isError()) {
            if (!told_missing_)
                media::console_line("Powiadomienie nie dotarło: " + reply.error().message().toStdString());
            told_missing_ = true;
        } else {
            ++answered_;
            emit answered_now(reply.value());
        }
        w->deleteLater();
    });
#endif
}

}  // namespace kavrel
