/*
 * Keeps the tour's entries and flags behind one mutex, formats its times and runs the passes of
 * the tour thread. run_timed_tour asks keep_going before each pass, copies one entry at a time
 * through at, visits it without holding the lock, then waits in dwell. change and close alter
 * state under the lock and notify afterwards, which wakes dwell and wait_until. Closing is
 * permanent, as nothing here clears closed_.
 */
#include "presets/tour_list.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavrel {

std::chrono::seconds dwell_for(int delay) {
    if (delay <= 0) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(delay), kLongestDwell);
}

std::string format_stopwatch(double elapsed) {
    if (elapsed < 0) elapsed = 0;
    const auto whole = static_cast<long long>(elapsed);
    char text[48];
    // 3725.9 seconds is first cut to 3725, then shown as 01:02:05.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole % 3600 / 60, whole % 60);
    return text;
}

void TourList::append(TourEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void TourList::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t TourList::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<TourEntry> TourList::at(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= entries_.size()) return std::nullopt;
    // Returns a copy made under the lock, so a clear from the other thread cannot pull the entry
    // away during a long visit.
    return entries_[index];
}

bool TourList::dwell(std::chrono::milliseconds how_long) {
    std::unique_lock lock(mutex_);
    // The predicate sends early wakes, such as those from change, back to wait out the rest of the
    // time. clear does not notify, so a dwell under way continues.
    changed_.wait_for(lock, how_long, [this] { return closed_; });
    return !closed_;
}

bool TourList::wait_until(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    // done runs with the mutex held and must not call this list's own locking methods, or it would
    // deadlock. The same goes for fn in change.
    changed_.wait(lock, [&] { return closed_ || done(); });
    return !closed_;
}

void TourList::change(const std::function<void()>& fn) {
    {
        std::lock_guard lock(mutex_);
        fn();
    }
    changed_.notify_all();
}

void TourList::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool TourList::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool TourList::keep_going(const std::atomic<bool>& running) {
    std::lock_guard lock(mutex_);
    if (running && !entries_.empty() && !closed_) return true;
    // Cleared under the same lock as the test above. A Resume that claims before this test has
    // already set running, so the thread goes on; one that claims after it finds the flag clear
    // and starts a new thread.
    thread_alive_ = false;
    return false;
}

bool TourList::claim_thread() {
    std::lock_guard lock(mutex_);
    if (thread_alive_ || closed_) return false;
    // Set before the caller has created the thread, so a second claim in between is refused.
    thread_alive_ = true;
    return true;
}

bool TourList::thread_alive() const {
    std::lock_guard lock(mutex_);
    return thread_alive_;
}

void run_tour(TourList& list, const std::atomic<bool>& running,
              const std::function<void(const PresetRecord&)>& visit, const std::function<void()>& counted) {
    run_timed_tour(
        list, running,
        [&](const PresetRecord& record) {
            visit(record);
            return std::chrono::milliseconds(0);
        },
        counted);
}

void run_timed_tour(TourList& list, const std::atomic<bool>& running,
                    const std::function<std::chrono::milliseconds(const PresetRecord&)>& visit,
                    const std::function<void()>& counted) {
    while (list.keep_going(running)) {
        for (std::size_t index = 0;; ++index) {
            const std::optional<TourEntry> entry = list.at(index);
            // Testing running again here lets a Stop made during the dwell prevent the next visit.
            if (!entry || !running) break;
            const std::chrono::milliseconds used = visit(entry->preset);
            // Counts visits, not passes: a list of three entries adds three per round.
            counted();
            // With a dwell of 10 s and 3 s used by the visit, 7 s are waited; with 12 s used,
            // none.
            const std::chrono::milliseconds dwell = dwell_for(entry->delay);
            // closed: keep_going ends the thread
            if (!list.dwell(std::max(dwell - used, std::chrono::milliseconds(0)))) break;
        }
    }
}

}  // namespace kavrel
