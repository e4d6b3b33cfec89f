// A bounded set of worker threads for the queries of one search: jobs run in the order posted,
// on at most `limit` threads at once, a thread being started only when a job finds none idle.
// Nothing is detached: finish() waits until every job posted has run and every thread has
// ended. Once `stop` is requested, jobs not yet begun are dropped and each thread ends after
// its current job (which is to watch the same stop and end at once). The threads count among
// the running probes. post() and finish() are called from one thread, the search's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kavrel::discovery {

class ProbeWorkers {
public:
    ProbeWorkers(std::size_t limit, std::stop_token stop);
    ~ProbeWorkers();  // finish()
    ProbeWorkers(const ProbeWorkers&) = delete;
    ProbeWorkers& operator=(const ProbeWorkers&) = delete;

    void post(std::function<void()> job);
    void finish();

private:
    void work();

    const std::size_t limit_;
    const std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;  // threads waiting for a job, or started and about to
    bool finishing_ = false;
    std::vector<std::jthread> threads_;
};

}  // namespace kavrel::discovery
