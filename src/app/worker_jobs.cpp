/*
 * Runs each job on a thread of its own and carries its results back to the UI thread as queued Qt
 * events. A Post copy holds the gate by shared pointer, so a thread that outlives the pool can
 * still find out that it has closed. start() first joins threads that have ended, and close()
 * shuts the gate before it sets the cancel flags, so a job that finishes during shutdown delivers
 * nothing.
 */
#include "app/worker_jobs.h"

#include <QMetaObject>

namespace kavrel {

struct WorkerJobs::Gate {
    std::mutex mutex;
    bool closed = false;
    QObject* context = nullptr;
};

WorkerJobs::WorkerJobs(QObject* context) : context_(context), gate_(std::make_shared<Gate>()) {
    gate_->context = context;
}

WorkerJobs::~WorkerJobs() { close(std::chrono::milliseconds(0)); }

WorkerJobs::Post WorkerJobs::poster() const {
    return [gate = gate_](std::function<void()> fn) {
        // Under the gate's lock: close() cannot pass while the event is being queued, and
        // after it nothing more is queued. Queued events die with their context.
        std::lock_guard lock(gate->mutex);
        if (gate->closed) return;
        QMetaObject::invokeMethod(gate->context, std::move(fn), Qt::QueuedConnection);
    };
}

WorkerJobs::Cancel WorkerJobs::start(std::function<void(const Cancel&, const Post&)> job) {
    reap();
    Entry entry{{}, std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
    Post post = poster();
    entry.thread = std::thread([job = std::move(job), cancel = entry.cancel, done = entry.done, post] {
        job(cancel, post);
        done->store(true);
    });
    // Copied out first, because the move on the next line empties entry.
    Cancel cancel = entry.cancel;
    entries_.push_back(std::move(entry));
    return cancel;
}

void WorkerJobs::reap() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // done is the last thing a thread sets, so this join returns almost at once and does not
        // hold up the caller.
        if (it->done->load()) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

int WorkerJobs::running() const {
    int n = 0;
    for (const Entry& entry : entries_) n += entry.done->load() ? 0 : 1;
    return n;
}

void WorkerJobs::close(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->closed = true;
    }
    for (Entry& entry : entries_) entry.cancel->store(true);
    // One deadline serves all threads: with a limit of 200 ms, if the first takes 150 ms, the rest
    // share the remaining 50 ms. A limit of 0, as from the destructor, waits for none that is
    // still running.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (Entry& entry : entries_) {
        while (!entry.done->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (entry.done->load())
            entry.thread.join();
        else
            entry.thread.detach();  // holds only its own copies and the closed gate
    }
    entries_.clear();
}

}  // namespace kavrel
