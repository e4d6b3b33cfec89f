// The system's keyring (Secret Service on Linux, Credential Manager on Windows) through
// QtKeychain, for the passwords of the cameras the window remembers. Never a file: where no
// keyring answers, nothing is stored. Every call is asynchronous; `done` runs on the calling
// thread's event loop (the UI thread), unless `context` is gone by then. A keyring that never
// answers never calls `done`: callers bound their own wait.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kavrel::keyring {

enum class Outcome {
    Done,        // stored, found, or removed
    NotFound,    // the keyring answered: no such entry
    Unavailable  // no keyring, a locked one, access refused, or another failure
};

// The password kept under `key` (only with Outcome::Done).
void read(QObject* context, const QString& key, std::function<void(Outcome, const QString& password)> done);
void write(QObject* context, const QString& key, const QString& password, std::function<void(Outcome)> done);
void remove(QObject* context, const QString& key, std::function<void(Outcome)> done);

}  // namespace kavrel::keyring
