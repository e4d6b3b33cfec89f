// What the picture area waits for, decided from a few facts the live view already has: whether a
// stream runs, how many pictures the display loop showed, and whether one is on show. Looked at
// a few times a second, so the path of each picture gains nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace kavrel {

enum class PictureWait {
    None,          // a picture is on show (or the last one stays after a disconnect)
    NotConnected,  // no camera connected and no picture kept, or a connect that stopped short
    Connecting,    // a connect's first picture is awaited
    Reconnecting,  // the pictures stopped for longer than kPictureLoss; the reader reconnects
};

class PictureWaitWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPictureLoss{2000};

    // A connect started a stream; `pictures` counts the pictures shown so far (of any stream).
    void connected(std::uint64_t pictures, Clock::time_point now);
    // The stream was stopped: what is on show stays.
    void disconnected();
    // The connect stopped before any display loop began (half connected: the stream runs, but
    // nothing of it will show until a new connect).
    void stopped_short();
    // The wait at `now`, with `pictures` shown so far and a picture on show or not.
    PictureWait check(std::uint64_t pictures, bool has_picture, Clock::time_point now);

private:
    bool streaming_ = false;
    bool stopped_short_ = false;
    std::uint64_t pictures_at_connect_ = 0;
    std::uint64_t pictures_seen_ = 0;
    Clock::time_point seen_at_{};
};

}  // namespace kavrel
