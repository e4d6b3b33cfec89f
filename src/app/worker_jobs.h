// Network work that the window hands to threads of its own, so the UI thread never waits on
// a camera. Each job gets a cancel flag (for the ONVIF transport) and hands its result back
// through `post`, which runs it on the UI thread unless the window has closed meanwhile.
// Closing ends every job at once: flags set, threads joined within a bound; a thread still
// inside a request after that finishes on its own, touching nothing but its own copies.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrel {

class WorkerJobs {
public:
    using Cancel = std::shared_ptr<std::atomic<bool>>;
    // Runs fn(ui) on the UI thread of `context`, unless the jobs have been closed first.
    using Post = std::function<void(std::function<void()>)>;

    explicit WorkerJobs(QObject* context);
    ~WorkerJobs();
    WorkerJobs(const WorkerJobs&) = delete;
    WorkerJobs& operator=(const WorkerJobs&) = delete;

    // Starts `job` on a thread of its own; returns its cancel flag. Threads that have ended are
    // joined here too.
    Cancel start(std::function<void(const Cancel&, const Post&)> job);
    // No result of any job reaches the UI thread after this; every flag is set, and threads are
    // joined for up to `limit` in all.
    void close(std::chrono::milliseconds limit);
    int running() const;
    // The same hand-back for work that runs on threads other than these jobs' (until close()).
    Post poster() const;

private:
    struct Gate;
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        Cancel cancel;
    };
    void reap();

    QObject* context_;
    std::shared_ptr<Gate> gate_;
    std::vector<Entry> entries_;
};

}  // namespace kavrel
