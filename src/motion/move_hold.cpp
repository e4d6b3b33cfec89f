/*
 * Turns the running count and times of sent camera commands into a yes or no on holding,
 * restarting the settle wait whenever the count changes.
 */
#include "motion/move_hold.h"

namespace kavrel::motion {

bool MoveHold::held(const Thumbnail& thumbnail, double now, bool moving, std::uint64_t commands, double last_command) {
    // Moves sent before watching began count only while they still run.
    if (first_) {
        first_ = false;
        commands_seen_ = commands;
        if (commands > 0 && now - last_command < SettleRules{}.give_up) settle_.emplace(last_command);
    }
    if (commands != commands_seen_) {
        commands_seen_ = commands;
        settle_.emplace(last_command);
    }
    if (settle_) {
        // A verdict reached while the move still runs is not acted on.
        if (settle_->feed(thumbnail, now) != SettleDetector::State::waiting && !moving) settle_.reset();
    }
    return moving || settle_.has_value();
}

}  // namespace kavrel::motion
