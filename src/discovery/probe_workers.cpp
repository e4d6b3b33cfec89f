/*
 * Runs posted jobs on a few threads that are started on demand and kept for later jobs. post()
 * queues a job and either starts a thread or wakes one; work() takes jobs until a stop, or until
 * finish() has been called and the queue is empty. One mutex guards the queue, the idle count and
 * the finishing flag.
 */
#include "discovery/probe_workers.h"

#include <system_error>
#include <utility>

#include "discovery/probe.h"

namespace kavrel::discovery {

ProbeWorkers::ProbeWorkers(std::size_t limit, std::stop_token stop) : limit_(limit), stop_(std::move(stop)) {}

ProbeWorkers::~ProbeWorkers() { finish(); }

void ProbeWorkers::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (finishing_ || stop_.stop_requested()) return;
    jobs_.push_back(std::move(job));
    // With two jobs queued and one idle thread, a second thread starts, up to the limit. It blocks
    // on the mutex held here, so idle_ is raised before it can take a job.
    if (jobs_.size() > idle_ && threads_.size() < limit_) {
        try {
            threads_.push_back(start_counted_thread([this](std::stop_token) { work(); }));
            ++idle_;
            return;
        } catch (const std::system_error&) {
            // The threads there are take it in turn; with none, finish() drops it.
        }
    }
    wake_.notify_one();
}

void ProbeWorkers::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    for (std::jthread& thread : threads_)
        if (thread.joinable()) thread.join();
    std::lock_guard lock(mutex_);
    jobs_.clear();
}

void ProbeWorkers::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        const bool ready = wake_.wait(lock, stop_, [this] { return !jobs_.empty() || finishing_; });
        // The wait can report a job ready although a stop has come, so the stop is checked again.
        // An empty queue here means finishing.
        if (!ready || stop_.stop_requested() || jobs_.empty()) break;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        job = nullptr;  // what it holds goes before the next wait
        lock.lock();
        ++idle_;
    }
    --idle_;
}

}  // namespace kavrel::discovery
