// The tour's entries, shared by the UI thread (adds, empties) and the tour thread (walks
// them by position), with the waits the tour thread makes: the dwell and the wait for a
// message box. Both end at once when the list is closed, so closing the window never
// waits for a dwell.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "presets/tour_entry.h"

namespace kavrel {

class TourList {
public:
    void append(TourEntry entry);
    void clear();
    std::size_t size() const;
    // The entry at `index` as it is now, or nothing past the end.
    std::optional<TourEntry> at(std::size_t index) const;

    // Waits `how_long`; false when the list was closed first.
    bool dwell(std::chrono::milliseconds how_long);
    // Waits until `done()` holds (tested under the lock; change what it reads through
    // change()); false when the list was closed first.
    bool wait_until(const std::function<bool()>& done);
    // Runs `fn` under the lock, then wakes the waits.
    void change(const std::function<void()>& fn);

    // Ends every wait now and from now on.
    void close();
    bool closed() const;

    // The tour thread's life, decided under the lock so that a Resume and a thread about to
    // end cannot miss each other. The thread calls keep_going before each pass: true while
    // `running` is set, the list has entries and it is open; otherwise the thread counts as
    // ended. A Resume sets `running` first, then calls claim_thread: true when no thread is
    // alive, and the caller must start one.
    bool keep_going(const std::atomic<bool>& running);
    bool claim_thread();
    bool thread_alive() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TourEntry> entries_;
    bool closed_ = false;
    bool thread_alive_ = false;
};

// The body of the tour thread: passes over the list in order while `running` is set,
// visiting each entry, counting it and waiting its dwell. The list is read afresh at each
// step, so an entry appended during a pass is visited in that pass. Returns when a pass
// finds `running` clear, the list empty, or the list closed.
void run_tour(TourList& list, const std::atomic<bool>& running,
              const std::function<void(const PresetRecord&)>& visit, const std::function<void()>& counted);
// The same with a visit that may use up part of the dwell itself (the photo taken after the
// camera arrived): it returns how much, and only the rest is waited.
void run_timed_tour(TourList& list, const std::atomic<bool>& running,
                    const std::function<std::chrono::milliseconds(const PresetRecord&)>& visit,
                    const std::function<void()>& counted);

}  // namespace kavrel
