// What the display loop has done, for benchmarks: pictures shown and the UI thread's time
// spent on them (from taking the frame to the picture handed to the window system).
#pragma once

#include <cstdint>

namespace kavrel {

struct DisplayStats {
    std::uint64_t frames_shown = 0;
    std::int64_t work_ns_total = 0;
    std::int64_t work_ns_max = 0;
    std::int64_t work_ns_last = 0;
};

}  // namespace kavrel
