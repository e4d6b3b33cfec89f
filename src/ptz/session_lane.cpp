/*
 * Gives each session a worker thread that takes tasks from a queue, so callers push and return at
 * once. SessionLane and its thread share one Shared block, whose mutex guards the queue and the
 * state flags. Closing first lets the queue drain, then sets the cancel flag that the session's
 * options carry. SessionLanes finds or makes the lane for a session and, on each lookup, drops
 * those no longer used.
 */
#include "ptz/session_lane.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "onvif/session.h"

namespace kavrel::ptz {

// Owned by both the lane and the thread's closure, so a detached thread can finish after the lane
// is gone.
struct SessionLane::Shared {
    std::shared_ptr<onvif::Session> session;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Kind, Task>> queue;
    bool busy = false;      // a task is under way
    bool closing = false;   // no task is taken any more once the queue is empty
    bool finished = false;  // the thread has ended
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty() || closing; });
            // Closing alone does not end the loop while tasks remain; the cancel flag does.
            if (queue.empty() || cancel->load()) break;
            Task task = std::move(queue.front().second);
            queue.pop_front();
            busy = true;
            // Released while the task runs, or push() and pending() would block for a whole camera
            // request.
            lock.unlock();
            try {
                task(*session);
            } catch (...) {
                // A task reports its own failures; one that did not must not end the program.
            }
            // Frees the task's captures outside the mutex and before busy drops, so an idle lane
            // holds none of them.
            task = nullptr;
            lock.lock();
            busy = false;
            changed.notify_all();
        }
        queue.clear();
        finished = true;
        changed.notify_all();
    }
};

SessionLane::SessionLane(std::shared_ptr<onvif::Session> session) : shared_(std::make_shared<Shared>()) {
    shared_->session = std::move(session);
    // The cancel flag goes in before the thread starts, while nothing else in the lane uses the
    // session.
    onvif::SessionOptions options = shared_->session->options();
    options.cancel = shared_->cancel;
    shared_->session->set_options(options);
    shared_->thread = std::thread([shared = shared_] { shared->run(); });
}

const std::shared_ptr<onvif::Session>& SessionLane::session() const { return shared_->session; }

SessionLane::~SessionLane() { close(std::chrono::milliseconds(0)); }

void SessionLane::push(Kind kind, Task task) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closing) return;
    if (kind == Kind::Move) {
        // Only moves that no Stop follows: each press keeps its own Stop after it.
        auto& queue = shared_->queue;
        // base() points just past the last Stop. With Move A, Stop, Move B queued, a new Move C
        // erases only B, leaving A, Stop, C; with no Stop queued, the search covers the whole
        // queue.
        const auto last_stop = std::find_if(queue.rbegin(), queue.rend(), [](const auto& q) { return q.first == Kind::Stop; });
        queue.erase(std::remove_if(last_stop.base(), queue.end(), [](const auto& q) { return q.first == Kind::Move; }),
                    queue.end());
    }
    shared_->queue.emplace_back(kind, std::move(task));
    shared_->changed.notify_all();
}

int SessionLane::pending() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->queue.size()) + (shared_->busy ? 1 : 0);
}

void SessionLane::close(std::chrono::milliseconds drain) {
    // After a join or detach the thread is no longer joinable, so a second close, such as the
    // destructor's, does nothing.
    if (!shared_->thread.joinable()) return;
    std::unique_lock lock(shared_->mutex);
    shared_->closing = true;
    std::erase_if(shared_->queue, [](const auto& queued) { return queued.first == Kind::Move; });
    shared_->changed.notify_all();
    // The wait gives up the mutex, which lets the worker go on taking the remaining tasks; it
    // returns early once the thread has finished.
    shared_->changed.wait_for(lock, drain, [this] { return shared_->finished; });
    shared_->cancel->store(true);
    shared_->queue.clear();
    shared_->changed.notify_all();
    const bool ended =
        shared_->changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return shared_->finished; });
    lock.unlock();
    if (ended)
        shared_->thread.join();
    else
        shared_->thread.detach();
}

SessionLanes::~SessionLanes() { close(std::chrono::milliseconds(0)); }

SessionLane& SessionLanes::lane(const std::shared_ptr<onvif::Session>& session) {
    prune();
    // The raw pointer is a sound key because the lane keeps its session alive, so the address
    // cannot be reused while the entry exists.
    std::unique_ptr<SessionLane>& found = lanes_[session.get()];
    if (!found) found = std::make_unique<SessionLane>(session);
    if (closed_) found->close(std::chrono::milliseconds(0));  // takes nothing more
    return *found;
}

int SessionLanes::pending() const {
    int n = 0;
    for (const auto& [session, lane] : lanes_) n += lane->pending();
    return n;
}

void SessionLanes::prune() {
    // Only the UI thread hands out sessions; a session only its lane holds gets no more tasks.
    std::erase_if(lanes_, [](const auto& entry) {
        // A count of 1 is the lane's own reference. The pending check matters because erasing the
        // entry closes the lane with no drain time.
        return entry.second->session().use_count() == 1 && entry.second->pending() == 0;
    });
}

void SessionLanes::close(std::chrono::milliseconds drain) {
    closed_ = true;
    // One deadline serves all lanes: with 300 ms, if the first takes 200, the next has about 100.
    // A passed deadline is clamped to zero, though each lane may still wait its 100 ms after
    // cancelling.
    const auto deadline = std::chrono::steady_clock::now() + drain;
    for (auto& [session, lane] : lanes_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        lane->close(std::max(left, std::chrono::milliseconds(0)));
    }
}

}  // namespace kavrel::ptz
