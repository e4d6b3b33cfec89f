/*
 * Wraps each keyring operation in a QtKeychain job that reports back through a callback. The three
 * public calls create their job and hand it to run, which sets the shared options, connects the
 * finish handler and starts it.
 */
#include "common/keyring.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

namespace kavrel::keyring {
namespace {

const QString kService = QStringLiteral("Kavrel-PTZ");

Outcome outcome_of(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError: return Outcome::Done;
    // Kept apart from other failures, so a caller can tell a missing password from a keyring that
    // can't be used.
    case QKeychain::EntryNotFound: return Outcome::NotFound;
    default: return Outcome::Unavailable;
    }
}

template <typename JobType, typename Finish>
void run(QObject* context, JobType* job, const QString& key, Finish finish) {
    // Never the settings file, whatever the keyring says.
    job->setInsecureFallback(false);
    // The job deletes itself after finishing, so the handlers may read it while they run but must
    // not keep the pointer.
    job->setAutoDelete(true);
    job->setKey(key);
    QPointer<QObject> alive(context);
    // Connected before start, so the result can't be missed; with context as receiver, Qt drops
    // the connection when it is destroyed.
    QObject::connect(job, &QKeychain::Job::finished, context, [alive, job, finish](QKeychain::Job*) {
        if (alive) finish(*job);
    });
    job->start();
}

}  // namespace

void read(QObject* context, const QString& key, std::function<void(Outcome, const QString&)> done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    run(context, job, key, [job, done](const QKeychain::Job&) {
        const Outcome outcome = outcome_of(*job);
        done(outcome, outcome == Outcome::Done ? job->textData() : QString());
    });
}

void write(QObject* context, const QString& key, const QString& password, std::function<void(Outcome)> done) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setTextData(password);
    run(context, job, key, [job, done](const QKeychain::Job&) { done(outcome_of(*job)); });
}

void remove(QObject* context, const QString& key, std::function<void(Outcome)> done) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    run(context, job, key, [job, done](const QKeychain::Job&) { done(outcome_of(*job)); });
}

}  // namespace kavrel::keyring
