// Whether the picture moves because we moved the camera: from a ContinuousMove until its Stop,
// and after every move request or Stop until the settle detector says the picture has come to
// rest (or has given up waiting). Fed the same thumbnails as the motion detector.
#pragma once

#include <cstdint>
#include <optional>

#include "presets/settle_detector.h"

namespace kavrel::motion {

class MoveHold {
public:
    // `moving`: a ContinuousMove runs; `commands`: the count of move requests and Stops sent so
    // far; `last_command`: when the latest was sent. All times in seconds on one steady clock.
    bool held(const Thumbnail& thumbnail, double now, bool moving, std::uint64_t commands, double last_command);

private:
    std::uint64_t commands_seen_ = 0;
    bool first_ = true;
    std::optional<SettleDetector> settle_;
};

}  // namespace kavrel::motion
