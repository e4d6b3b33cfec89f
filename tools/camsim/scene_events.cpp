/*
 * Turns text settings into timed scripts and paints them onto I420 frames. A setting is parsed,
 * stored with the moment it was applied, and from then on compared with the time of each painted
 * frame. Painting shifts the luma first and draws the figures afterwards, so a lighting jump does
 * not change a figure's own brightness. Frame numbers that got a figure go into a bounded list
 * that the send log can query. One mutex guards the scripts and that list, since settings and
 * frames arrive on different threads.
 */
#include "scene_events.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace camsim {
namespace {

// Both caps evict the oldest entry, which bounds memory and the work done per frame under the
// lock.
constexpr std::size_t kMarksKept = 4096;
constexpr std::size_t kScriptsKept = 64;

// An empty value succeeds with no numbers, so callers must check the count. An item has to be
// consumed whole: "1,2x" fails at "2x" and "1,,2" at the empty item.
bool parse_numbers(std::string_view value, std::vector<double>& out) {
    out.clear();
    while (!value.empty()) {
        const auto comma = value.find(',');
        // strtod needs a terminated string, which a string_view into the middle of the text is
        // not.
        const std::string item(value.substr(0, comma));
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size()) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return true;
}

bool in_unit(double v) { return v >= 0.0 && v <= 1.0; }

int even_down(double v) { return static_cast<int>(v) & ~1; }

}  // namespace

// `out` is written only once every check has passed. A zero duration is refused because paint()
// divides by it, and a zero-width or zero-height area because it leaves nothing to draw.
bool parse_intruder(std::string_view value, IntruderScript& out) {
    std::vector<double> n;
    if (!parse_numbers(value, n) || n.size() != 6) return false;
    IntruderScript s{n[0], n[1], {n[2], n[3], n[4], n[5]}};
    if (s.delay < 0 || s.delay > 86400 || s.duration <= 0 || s.duration > 3600) return false;
    if (!in_unit(s.area.x0) || !in_unit(s.area.y0) || !in_unit(s.area.x1) || !in_unit(s.area.y1)) return false;
    if (s.area.x1 <= s.area.x0 || s.area.y1 <= s.area.y0) return false;
    out = s;
    return true;
}

// An offset of 255 either way already drives any luma byte to its limit. Fractions are cut off:
// "5,-40.9" gives -40.
bool parse_lighting(std::string_view value, LightingScript& out) {
    std::vector<double> n;
    if (!parse_numbers(value, n) || n.size() != 2) return false;
    if (n[0] < 0 || n[0] > 86400 || n[1] < -255 || n[1] > 255) return false;
    out = {n[0], static_cast<int>(n[1])};
    return true;
}

// A rejected value leaves the stored scripts as they were. New scripts go to the back, and paint()
// depends on that order for lighting.
std::string SceneEvents::apply(std::string_view key, std::string_view value, Clock::time_point now) {
    const std::string bad = "bad value for scene." + std::string(key) + ": " + std::string(value);
    std::lock_guard lock(mutex_);
    if (key == "intruder") {
        IntruderScript s;
        if (!parse_intruder(value, s)) return bad;
        // With 64 scripts stored, the next one pushes out the first, even if that one has not
        // finished.
        if (intruders_.size() >= kScriptsKept) intruders_.erase(intruders_.begin());
        intruders_.push_back({s, now});
    } else if (key == "lighting") {
        LightingScript s;
        if (!parse_lighting(value, s)) return bad;
        if (lights_.size() >= kScriptsKept) lights_.erase(lights_.begin());
        lights_.push_back({s, now});
    } else if (key == "clear") {
        intruders_.clear();
        lights_.clear();
    } else {
        return "unknown scene setting: " + std::string(key);
    }
    return {};
}

// Works in two passes: split the text into pairs, then apply them. All lines share one `now`, so
// their delays count from the same instant.
std::string SceneEvents::apply_text(std::string_view text, bool dry_run, Clock::time_point now) {
    std::vector<std::pair<std::string, std::string>> items;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.starts_with("scene.")) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return "expected key=value: " + line;
        // 6 is the length of "scene.", so "scene.lighting=5,-40" yields "lighting" and "5,-40".
        items.emplace_back(line.substr(6, eq - 6), line.substr(eq + 1));
    }
    // Checked on a copy first, so that a bad line applies none.
    SceneEvents trial;
    for (const auto& [key, value] : items)
        if (std::string error = trial.apply(key, value, now); !error.empty()) return error;
    if (dry_run) return {};
    // The results can be ignored: whether a setting is accepted depends on its text alone, and the
    // trial has accepted each one.
    for (const auto& [key, value] : items) apply(key, value, now);
    return {};
}

bool SceneEvents::paint(uint32_t frame_number, I420View out, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    int offset = 0;
    // Offsets do not add up. The last applied script whose delay has passed wins, even if an
    // earlier one came due later: with "10,50" and then "2,-30" applied together, the offset is
    // -30 from second 2 onwards.
    for (const TimedLight& l : lights_)
        if (now >= l.start + std::chrono::duration<double>(l.script.delay)) offset = l.script.offset;
    if (offset != 0) {
        uint8_t table[256];
        // Clamping prevents wrap-around: 230 with offset 50 becomes 255, not 24.
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(std::clamp(i + offset, 0, 255));
        for (int y = 0; y < out.height; ++y) {
            uint8_t* row = out.y + static_cast<size_t>(y) * out.y_stride;
            for (int x = 0; x < out.width; ++x) row[x] = table[row[x]];
        }
    }
    bool intruder = false;
    for (const Timed& t : intruders_) {
        const double since = std::chrono::duration<double>(now - t.start).count() - t.script.delay;
        if (since < 0 || since >= t.script.duration) continue;
        const SceneRect& a = t.script.area;
        const double area_w = (a.x1 - a.x0) * out.width;
        const int fig_w = std::max(2, even_down(area_w / 5));
        // The left edge runs from the area's left side to one figure width short of its right
        // side. In a 640-pixel picture with x from 0.25 to 0.75, the area is 320 wide and the
        // figure 64, so `left` starts at 160, is 288 halfway and approaches 416.
        const int left = even_down(a.x0 * out.width + (area_w - fig_w) * since / t.script.duration);
        const int top = even_down(a.y0 * out.height);
        const int bottom = std::min(out.height, even_down(a.y1 * out.height));
        const int right = std::min(out.width, left + fig_w);
        // A figure rounded away to nothing must not mark the frame.
        if (right <= left || bottom <= top) continue;
        intruder = true;
        // A dark figure with a light band, neutral colour: it differs from every part of the scene.
        const int band0 = top + (bottom - top) / 3, band1 = top + (bottom - top) / 2;
        for (int y = top; y < bottom; ++y)
            std::memset(out.y + static_cast<size_t>(y) * out.y_stride + left, (y >= band0 && y < band1) ? 235 : 24,
                        static_cast<size_t>(right - left));
        // The edges are even, so halving them lands exactly on the chroma samples under the
        // figure; 128 is no colour.
        for (int y = top / 2; y < bottom / 2; ++y) {
            std::memset(out.u + static_cast<size_t>(y) * out.u_stride + left / 2, 128, static_cast<size_t>(right - left) / 2);
            std::memset(out.v + static_cast<size_t>(y) * out.v_stride + left / 2, 128, static_cast<size_t>(right - left) / 2);
        }
    }
    // One entry per frame, however many figures were drawn.
    if (intruder) {
        if (marked_.size() >= kMarksKept) marked_.pop_front();
        marked_.push_back(frame_number);
    }
    return intruder;
}

bool SceneEvents::marked(uint32_t frame_number) const {
    std::lock_guard lock(mutex_);
    return std::find(marked_.rbegin(), marked_.rend(), frame_number) != marked_.rend();
}

}  // namespace camsim
