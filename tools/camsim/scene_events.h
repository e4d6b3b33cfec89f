// What happens in front of the simulated camera besides its own moves: scripted intruders (a
// dark figure crossing a part of the picture at a given time) and lighting jumps (the whole
// picture brighter or darker at once, as at the infrared cut-over). Set at start (--scene) and
// at run time (POST /camsim/config, keys "scene.intruder", "scene.lighting", "scene.clear").
// Times count from the moment a setting is applied. Frames painted with an intruder in them
// are remembered so that the send log can mark them. Thread-safe: the ONVIF half's HTTP
// server applies settings, the pacer's thread paints.
#pragma once

#include "i420_image.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

// A part of the picture in fractions of its width and height, 0..1.
struct SceneRect {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

struct IntruderScript {
    double delay = 0;     // seconds from the setting to the first frame with the figure
    double duration = 2;  // seconds it takes to cross `area` from left to right
    SceneRect area;       // the figure is as tall as the area and a fifth of its width
};

struct LightingScript {
    double delay = 0;  // seconds from the setting
    int offset = 0;    // added to every luma byte from then on (clamped)
};

// Parses "DELAY,DURATION,X0,Y0,X1,Y1" and "DELAY,OFFSET"; false on a malformed value.
bool parse_intruder(std::string_view value, IntruderScript& out);
bool parse_lighting(std::string_view value, LightingScript& out);

class SceneEvents {
public:
    using Clock = std::chrono::steady_clock;

    // One "key=value" setting: intruder, lighting or clear (any value). Error text, empty on success.
    std::string apply(std::string_view key, std::string_view value, Clock::time_point now = Clock::now());
    // Lines of "scene.KEY=value" (other lines skipped); with `dry_run` only checked. Stops at the
    // first error and then applies none.
    std::string apply_text(std::string_view text, bool dry_run, Clock::time_point now = Clock::now());

    // Paints what is in front of the camera at `now` onto frame `frame_number`; true when an
    // intruder is in the picture.
    bool paint(uint32_t frame_number, I420View out, Clock::time_point now = Clock::now());
    // Whether frame `frame_number` was painted with an intruder (the last few thousand frames).
    bool marked(uint32_t frame_number) const;

private:
    struct Timed {
        IntruderScript script;
        Clock::time_point start;
    };
    struct TimedLight {
        LightingScript script;
        Clock::time_point start;
    };
    mutable std::mutex mutex_;
    std::vector<Timed> intruders_;
    std::vector<TimedLight> lights_;
    std::deque<uint32_t> marked_;  // newest last, bounded
};

}  // namespace camsim
