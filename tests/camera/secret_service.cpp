#include "secret_service.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>
#include <optional>

namespace kavrel::testing {

namespace {
const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}  // namespace

SecretService& SecretService::start(Kind kind) {
    static std::unique_ptr<SecretService> one(new SecretService(kind));
    return *one;
}

SecretService::SecretService(Kind kind) {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    const QString root = dir_.path();
    if (kind == Kind::NoBus) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus-here").toUtf8());
        ok_ = true;
        return;
    }
    QFile config(root + "/bus.conf");
    config.open(QIODevice::WriteOnly);
    config.write(QString::fromUtf8(kBusConfig).arg(root).toUtf8());
    config.close();
    bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus_.start("dbus-daemon", {"--config-file=" + root + "/bus.conf", "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted(10000) || !bus_.waitForReadyRead(10000)) {
        error_ = "dbus-daemon did not start";
        return;
    }
    const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // The keyring's files and control socket stay inside the test's folder.
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    if (kind == Kind::BusOnly) {
        ok_ = true;
        return;
    }
    keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring_.waitForStarted(10000)) {
        error_ = "gnome-keyring-daemon did not start";
        return;
    }
    // The login keyring's password, on standard input (never in the arguments).
    keyring_.write("kavrel-test-keyring");
    keyring_.waitForBytesWritten(5000);  // nothing else runs this process's event loop here
    keyring_.closeWriteChannel();
    ok_ = wait_for_name("org.freedesktop.secrets");
    if (!ok_) error_ = "the keyring did not appear on the bus";
}

bool SecretService::wait_for_name(const QString& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        QProcess ask;
        ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:" + name});
        ask.waitForFinished(5000);
        if (ask.readAllStandardOutput().contains("boolean true")) return true;
        QThread::msleep(100);
    }
    return false;
}

std::optional<QString> SecretService::lookup(const QString& service, const QString& key) const {
    QProcess tool;
    // QtKeychain's attributes: "server" is the service, "user" the key.
    tool.start("secret-tool", {"lookup", "server", service, "user", key});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void SecretService::freeze() {
    if (keyring_.processId() > 0) ::kill(static_cast<pid_t>(keyring_.processId()), SIGSTOP);
}

void SecretService::thaw() {
    if (keyring_.processId() > 0) ::kill(static_cast<pid_t>(keyring_.processId()), SIGCONT);
}

SecretService::~SecretService() {
    thaw();  // a stopped daemon would not hear the terminate

    for (QProcess* p : {&keyring_, &bus_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
}

}  // namespace kavrel::testing
