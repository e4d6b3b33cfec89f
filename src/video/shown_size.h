// The size the live picture is shown at right now: set by the display when it changes (the
// full-screen view), read by the reader's thread for each picture it scales for the screen.
#pragma once

#include <atomic>
#include <cstdint>

#include <opencv2/core/types.hpp>

namespace kavrel {

class ShownSize {
public:
    ShownSize(int width, int height) { set(width, height); }
    // Even sizes; 0x0: no screen copy at all.
    void set(int width, int height) {
        packed_.store((static_cast<std::uint32_t>(width) << 16) | static_cast<std::uint32_t>(height),
                      std::memory_order_relaxed);
    }
    cv::Size get() const {
        const std::uint32_t packed = packed_.load(std::memory_order_relaxed);
        return {static_cast<int>(packed >> 16), static_cast<int>(packed & 0xffff)};
    }

private:
    std::atomic<std::uint32_t> packed_{0};  // both halves in one word: never a torn pair
};

}  // namespace kavrel
