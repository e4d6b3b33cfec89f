// Tells when the camera's picture has come to rest after a GotoPreset, from small grey
// thumbnails of consecutive frames. A move reaches the picture a few frames after the
// request, so the picture counts as settled once it has moved and then stayed still for a
// few frames in a row; a picture that never moves (the camera already stood there) counts as
// settled after a quiet spell. After the longest wait the detector gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrel {

// A grey thumbnail: kThumbWidth x kThumbHeight bytes, row by row.
inline constexpr int kThumbWidth = 64;
inline constexpr int kThumbHeight = 36;
using Thumbnail = std::vector<std::uint8_t>;

// Samples a grey picture (`pixel_step` bytes from one pixel to the next, rows `stride` bytes
// apart; e.g. a luma plane with step 1, or the green bytes of BGR with step 3) into a
// thumbnail: each cell is the mean of 4x4 samples spread over its share of the picture, so
// the cost does not grow with the picture's size. Empty for a picture smaller than 64x36.
Thumbnail grey_thumbnail(const std::uint8_t* first, int width, int height, std::size_t stride, int pixel_step);

// Mean absolute difference of two thumbnails, 0..255; 255 when their sizes differ.
double thumbnail_difference(const Thumbnail& a, const Thumbnail& b);

struct SettleRules {
    // Above the camera's own noise between two frames at rest (the simulated camera's frame
    // counter and key frames: about 1-5) and below a moving picture (15 and more).
    double threshold = 9.0;
    int still_frames = 3;         // quiet frames in a row after a move
    double already_there = 1.0;   // seconds without any move
    double give_up = 8.0;         // seconds
};

class SettleDetector {
public:
    enum class State { waiting, settled, gave_up };

    // `start`: the time of the GotoPreset, in seconds on the caller's clock.
    explicit SettleDetector(double start, SettleRules rules = {});

    // A new frame's thumbnail at `now`.
    State feed(const Thumbnail& thumbnail, double now);
    // No new frame: only the clock moves on.
    State check(double now);

    State state() const { return state_; }
    bool moved() const { return moved_; }
    // Seconds from the start to the frame that settled the picture (or to the give-up).
    double settle_time() const { return settled_at_ - start_; }

private:
    State decide(double now);

    SettleRules rules_;
    double start_;
    double settled_at_ = 0.0;
    Thumbnail previous_;
    bool moved_ = false;
    int still_ = 0;
    State state_ = State::waiting;
};

// The preset's name made safe as the start of a file name: no path separators, no control
// characters, none of the characters Windows refuses, no "..", no leading or trailing dots or
// blanks, at most 64 bytes (never cutting a UTF-8 character); "preset" when nothing is left.
std::string safe_file_stem(const std::string& name);

}  // namespace kavrel
