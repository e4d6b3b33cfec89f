/*
 * Sorts outgoing requests by operation name and records the motor commands among them in lock-free
 * fields shared by the whole program.
 */
#include "ptz/move_activity.h"

namespace kavrel::ptz {

MoveActivity& MoveActivity::shared() {
    static MoveActivity activity;
    return activity;
}

bool is_move_operation(std::string_view operation) {
    return operation == "ContinuousMove" || operation == "Stop" || operation == "GotoPreset" ||
           operation == "GotoHomePosition" || operation == "AbsoluteMove" || operation == "RelativeMove";
}

void MoveActivity::sent(std::string_view operation, Clock::time_point now) {
    if (!is_move_operation(operation)) return;
    if (operation == "ContinuousMove") moving_.store(true, std::memory_order_release);
    if (operation == "Stop") moving_.store(false, std::memory_order_release);
    // Written before the count is raised, so a reader that sees the new count also sees this time
    // or a later one.
    last_ns_.store(now.time_since_epoch().count());
    commands_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace kavrel::ptz
