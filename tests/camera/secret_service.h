// A real Secret Service for one test process: a private D-Bus session bus (no service
// activation) with gnome-keyring-daemon on it, started unlocked with a login keyring of its
// own in a temporary folder. Works as root and without a desktop session. The process's
// DBUS_SESSION_BUS_ADDRESS points to it from start() on; a process uses one bus for its life,
// so each test that needs its own keyring state runs in its own process (as ctest runs them).
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kavrel::testing {

class SecretService {
public:
    enum class Kind {
        Keyring,      // the bus with an unlocked keyring on it
        BusOnly,      // a bus on which no keyring ever answers
        NoBus,        // an address where no bus listens
    };
    // Starts once per process; later calls return the first one.
    static SecretService& start(Kind kind);
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    // The password kept for (service, key), read with secret-tool: not through the program.
    std::optional<QString> lookup(const QString& service, const QString& key) const;
    // Stops and resumes the keyring daemon (SIGSTOP, SIGCONT): while stopped, what is asked of
    // it waits, and is answered once it resumes.
    void freeze();
    void thaw();
    ~SecretService();

private:
    explicit SecretService(Kind kind);
    bool wait_for_name(const QString& name);
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    bool ok_ = false;
    QString error_;
};

}  // namespace kavrel::testing
