/*
 * Checks the tour's pure helpers, which turn a delay into a wait and seconds into a clock text,
 * and then the tour body on a real thread. A walk test fills a Walk's list, sets a hook where it
 * has to act at an exact visit, and starts the thread, which records each visit and then counts
 * it. The hook ends a tour from inside by clearing the running flag; the test's own thread steps
 * in during a dwell by waiting for the count first. The recorded visits are compared only after
 * the join, so that reading needs no lock.
 */
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "presets/tour_list.h"

namespace {

using namespace std::chrono_literals;
using kavrel::PresetRecord;
using kavrel::TourEntry;
using kavrel::TourList;

TourEntry entry(const std::string& name, int delay) { return {{"a", 1, "u", "p", name, name}, delay}; }

TEST(TourDwell, NegativeIsNoWaitAndHugeIsCapped) {
    EXPECT_EQ(kavrel::dwell_for(-5), 0s);
    EXPECT_EQ(kavrel::dwell_for(INT_MIN), 0s);
    EXPECT_EQ(kavrel::dwell_for(0), 0s);
    EXPECT_EQ(kavrel::dwell_for(7), 7s);
    EXPECT_EQ(kavrel::dwell_for(INT_MAX), kavrel::kLongestDwell);
}

TEST(TourStopwatch, HoursMinutesSecondsInTwoDigitsAtLeast) {
    // Fractions are cut, not rounded: 59.999 stays at 59 seconds. 3725.4 is 1 h (3600) + 2 min
    // (120) + 5 s. Hours do not wrap at a day and may grow to three digits, and a negative time
    // shows as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},      {0.99, "00:00:00"},      {59.999, "00:00:59"},     {60, "00:01:00"},
        {3725.4, "01:02:05"}, {600.5, "00:10:00"},     {360000, "100:00:00"},    {-3, "00:00:00"},
    };
    for (const auto& [elapsed, shown] : cases) EXPECT_EQ(kavrel::format_stopwatch(elapsed), shown) << elapsed;
}

// Runs the tour body on its own thread, recording the visits.
struct Walk {
    TourList list;
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> visits;
    int counted = 0;
    std::function<void(const std::string&)> on_visit = [](const std::string&) {};
    std::thread thread;

    void start() {
        // The claim comes before the thread exists, since the list grants no second one while a
        // tour is alive.
        ASSERT_TRUE(list.claim_thread());
        thread = std::thread([this] {
            kavrel::run_tour(
                list, running,
                [this](const PresetRecord& r) {
                    // The hook runs with the mutex held, so it may read visits directly but must
                    // not lock the mutex itself or call wait_counted.
                    std::lock_guard lock(mutex);
                    visits.push_back(*r.name);
                    on_visit(*r.name);
                },
                [this] {
                    // The tests that act during a dwell depend on this call coming after the visit
                    // but before its dwell.
                    std::lock_guard lock(mutex);
                    ++counted;
                    changed.notify_all();
                });
        });
    }
    // Waits (bounded by ctest's time-out, not asserted on) until `n` visits were counted.
    void wait_counted(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return counted >= n; });
    }
    // Closing first cuts short a dwell in progress, so the join can end even when a test returns
    // early; destroying a joinable std::thread would terminate the program.
    ~Walk() {
        list.close();
        if (thread.joinable()) thread.join();
    }
};

TEST(TourWalk, VisitsInListOrderOverAndOverAndEntriesAddedMidPassJoinIt) {
    Walk walk;
    walk.list.append(entry("A", 0));
    walk.list.append(entry("B", -3));
    walk.on_visit = [&](const std::string&) {
        // The third visit is A in the second pass; C, added there, is reached after B in that same
        // pass. The sixth visit, A again, clears the flag and is still counted.
        if (walk.visits.size() == 3) walk.list.append(entry("C", 0));
        if (walk.visits.size() == 6) walk.running = false;
    };
    walk.start();
    walk.thread.join();
    EXPECT_EQ(walk.visits, (std::vector<std::string>{"A", "B", "A", "B", "C", "A"}));
    EXPECT_EQ(walk.counted, 6);
    EXPECT_FALSE(walk.list.thread_alive());
}

TEST(TourWalk, AnEmptyListOrAClearFlagEndsTheThreadAtOnce) {
    Walk empty;
    empty.start();
    empty.thread.join();
    EXPECT_TRUE(empty.visits.empty());
    EXPECT_FALSE(empty.list.thread_alive());

    Walk stopped;
    stopped.list.append(entry("A", 0));
    stopped.running = false;
    stopped.start();
    stopped.thread.join();
    EXPECT_TRUE(stopped.visits.empty());
}

TEST(TourWalk, ClearingTheListDuringADwellVisitsNoFormerEntry) {
    Walk walk;
    walk.list.append(entry("A", 1));
    walk.list.append(entry("B", 0));
    walk.start();
    walk.wait_counted(1);
    walk.list.clear();
    walk.thread.join();  // the dwell runs out, the pass finds no entry, the thread ends
    EXPECT_EQ(walk.visits, (std::vector<std::string>{"A"}));
}

TEST(TourWalk, StopAndResumeWithinADwellKeepTheSameThreadOnTheNextEntry) {
    Walk walk;
    walk.list.append(entry("A", 1));
    walk.list.append(entry("B", 0));
    walk.on_visit = [&](const std::string&) {
        if (walk.visits.size() == 3) walk.running = false;
    };
    walk.start();
    walk.wait_counted(1);
    walk.running = false;  // Stop during A's dwell
    walk.running = true;   // Resume before it has run out
    EXPECT_FALSE(walk.list.claim_thread());  // the thread is alive: no second one
    walk.thread.join();
    EXPECT_EQ(walk.visits, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(TourWalk, AfterTheThreadHasEndedAResumeClaimsANewOne) {
    Walk walk;
    walk.list.append(entry("A", 0));
    walk.on_visit = [&](const std::string&) { walk.running = false; };
    walk.start();
    walk.thread.join();
    walk.running = true;
    // The claim alone marks the thread as alive; none is started here.
    EXPECT_TRUE(walk.list.claim_thread());
    EXPECT_TRUE(walk.list.thread_alive());
}

TEST(TourWalk, ClosingEndsALongDwellAndEveryWait) {
    Walk walk;
    walk.list.append(entry("A", INT_MAX));
    walk.start();
    walk.wait_counted(1);
    walk.list.close();
    walk.thread.join();  // a hang here is caught by the test's time-out
    EXPECT_EQ(walk.visits.size(), 1u);
    EXPECT_FALSE(walk.list.thread_alive());
    EXPECT_FALSE(walk.list.claim_thread());
    // This test never becomes true, so only the closed list can end the wait, and false reports
    // that.
    EXPECT_FALSE(walk.list.wait_until([] { return false; }));
    EXPECT_FALSE(walk.list.dwell(kavrel::kLongestDwell));
}

TEST(TourWalk, WaitUntilEndsWhenAChangeMakesItsTestTrue) {
    TourList list;
    bool done = false;
    std::thread other([&] { list.change([&] { done = true; }); });
    EXPECT_TRUE(list.wait_until([&] { return done; }));
    other.join();
}

}  // namespace
