/*
 * Turns picture positions into turn and zoom amounts, chooses velocities for them, works out when
 * the Stop is due, and folds what a move measured into the next choice. Nothing is held between
 * calls: the caller keeps the CameraMotion, passes it in and stores what learn_from returns. A
 * rate of 0 means unknown throughout; it selects the cautious first velocity and rules out
 * stopping by the clock. An empty optional is an ordinary answer, meaning no box, no usable text,
 * or nothing to do yet.
 */
#include "steer/steer_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace kavrel::steer {
namespace {

// Shortest text that reads back as the same double, with a point whatever the locale; 32
// characters hold any double in this form.
std::string number(double v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// The whole text must be one number, so "1.5x" and an empty text fail. from_chars also accepts
// "inf" and "nan", hence the finite check.
std::optional<double> parse_number(const std::string& text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// At rate 1 and the default rules, an amount of 0.25 gives 0.25 / (1 * 0.5) = 0.5. The cap at
// max_rate comes before the clamp, so min_velocity wins where the two conflict. The sign is the
// amount's.
double velocity_for(double amount, double rate, const ServoRules& rules) {
    if (std::abs(amount) < 1e-9) return 0.0;
    double v = rate > 0.0 ? std::abs(amount) / (rate * rules.move_time) : rules.first_velocity;
    if (rate > 0.0) v = std::min(v, rules.max_rate / rate);
    v = std::clamp(v, rules.min_velocity, 1.0);
    return std::copysign(v, amount);
}

}  // namespace

// A point outside the picture counts as its nearest edge, and a picture without size gives the
// middle, which asks for no turn.
PicturePoint point_on_picture(double px, double py, double width, double height) {
    if (width <= 0 || height <= 0) return {};
    return {std::clamp(px / width - 0.5, -0.5, 0.5), std::clamp(py / height - 0.5, -0.5, 0.5)};
}

// `aspect` is width over height, so at 16:9 a y of 0.45 counts as about 0.253 widths. The floor
// keeps a zero aspect from dividing by zero.
double distance_in_widths(PicturePoint p, double aspect) { return std::hypot(p.x, p.y / std::max(aspect, 0.01)); }

std::optional<BoxZoom> box_zoom(PicturePoint from, PicturePoint to) {
    const double w = std::abs(to.x - from.x), h = std::abs(to.y - from.y);
    if (w < kSmallestBox || h < kSmallestBox) return std::nullopt;
    // The longer side decides, so that the whole box stays visible: 0.25 wide and 0.5 high gives
    // min(4, 2) = 2, or 1/2 when drawn right to left.
    const double fill = std::min(kLargestZoomStep, std::min(1.0 / w, 1.0 / h));
    return BoxZoom{{(from.x + to.x) / 2, (from.y + to.y) / 2}, to.x >= from.x ? fill : 1.0 / fill};
}

// Notches multiply: two give 1.25 * 1.25 = 1.5625. The clamp holds one call to about 6 times
// either way.
double wheel_zoom(double notches) { return std::pow(kWheelStep, std::clamp(notches, -8.0, 8.0)); }

std::string motion_text(const CameraMotion& m) {
    return "pan_rate=" + number(m.pan_rate) + ";tilt_rate=" + number(m.tilt_rate) + ";zoom_rate=" +
           number(m.zoom_rate) + ";start_delay=" + number(m.start_delay) + ";coast=" + number(m.coast) +
           ";pan_sign=" + number(m.pan_sign) + ";tilt_sign=" + number(m.tilt_sign) + ";zoom_sign=" +
           number(m.zoom_sign) + ";moves=" + number(m.moves);
}

// All or nothing: one bad item, missing key or value out of range rejects the whole text. Unknown
// keys are ignored if their value is a number, and the last of a repeated key counts. The keys
// must match those motion_text writes.
std::optional<CameraMotion> parse_motion_text(const std::string& text) {
    std::map<std::string, double> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        // find gives npos for the last item; min turns that into the end of the text. The next
        // start then lies past the end and the loop finishes. An empty text or a trailing ';'
        // yields an empty item, which has no '=' and is rejected.
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const auto v = parse_number(item.substr(eq + 1));
        if (!v) return std::nullopt;
        values[item.substr(0, eq)] = *v;
        start = end + 1;
    }
    CameraMotion m;
    const auto rate = [&](const char* key, double& out, double lo, double hi) {
        const auto it = values.find(key);
        if (it == values.end() || it->second < lo || it->second > hi) return false;
        out = it->second;
        return true;
    };
    const auto sign = [&](const char* key, int& out) {
        const auto it = values.find(key);
        if (it == values.end() || (it->second != 1 && it->second != -1)) return false;
        out = static_cast<int>(it->second);
        return true;
    };
    double moves = 0;
    if (!rate("pan_rate", m.pan_rate, 0, 100) || !rate("tilt_rate", m.tilt_rate, 0, 100) ||
        !rate("zoom_rate", m.zoom_rate, 0, 100) || !rate("start_delay", m.start_delay, 0, 5) ||
        !rate("coast", m.coast, 0, 5) || !sign("pan_sign", m.pan_sign) || !sign("tilt_sign", m.tilt_sign) ||
        !sign("zoom_sign", m.zoom_sign) || !rate("moves", moves, 0, 1e9))
        return std::nullopt;
    // The upper bound of 1e9 checked above keeps this cast within a 32-bit int.
    m.moves = static_cast<int>(moves);
    return m;
}

// Written as !(measured > 0.0) so that NaN also keeps the old value.
double learn(double known, double measured, int samples) {
    if (!(measured > 0.0) || !std::isfinite(measured)) return known;
    if (samples <= 0 || known <= 0.0) return measured;
    return (known + measured) / 2.0;
}

// With 1.0 known, a measured 1.2 averages to 1.1, while 1.5 is beyond the factor of 1.4 and
// replaces it.
double learn_rate(double known, double measured, int samples) {
    // Far off what was known: the camera is not where it was (another zoom): the new rate holds.
    if (known > 0.0 && measured > 0.0 && (measured > known * kChangedBy || measured < known / kChangedBy))
        return measured;
    return learn(known, measured, samples);
}

TurnVelocity turn_velocity(double turn_x, double turn_y, const CameraMotion& known, const ServoRules& rules) {
    // An axis not measured yet is taken to turn as many degrees a second as the other one
    // (a height of a 16:9 picture is 9/16 of a width's degrees).
    CameraMotion m = known;
    // Guessed in the local copy only, so a guess never passes for a measured rate in the caller's
    // CameraMotion.
    if (m.tilt_rate <= 0 && m.pan_rate > 0) m.tilt_rate = m.pan_rate * kGuessedAspect;
    if (m.pan_rate <= 0 && m.tilt_rate > 0) m.pan_rate = m.tilt_rate / kGuessedAspect;
    // An axis with next to nothing to do stays still (a click a pixel off the middle line).
    const double larger = std::max(std::abs(turn_x), std::abs(turn_y));
    // With 0.4 to go across, anything under 0.02 the other way is dropped. Without this,
    // min_velocity would drive the idle axis past its tiny goal.
    if (std::abs(turn_x) < std::max(kNegligibleTurn, 0.05 * larger)) turn_x = 0;
    if (std::abs(turn_y) < std::max(kNegligibleTurn, 0.05 * larger)) turn_y = 0;
    TurnVelocity v{velocity_for(turn_x, m.pan_rate, rules), velocity_for(turn_y, m.tilt_rate, rules)};
    // Unknown rates: the first velocity for the longer way, the other in proportion.
    if (m.pan_rate <= 0 && m.tilt_rate <= 0 && turn_x != 0 && turn_y != 0) {
        // Turning 0.4 across and 0.1 up gives pan 0.05 and tilt 0.05 * 0.25 = 0.0125, so the path
        // runs roughly straight at the point.
        if (std::abs(turn_x) >= std::abs(turn_y))
            v.tilt = std::copysign(std::max(rules.min_velocity, rules.first_velocity * std::abs(turn_y / turn_x)), turn_y);
        else
            v.pan = std::copysign(std::max(rules.min_velocity, rules.first_velocity * std::abs(turn_x / turn_y)), turn_x);
    }
    // Both axes arrive together: the one that would be early is slowed down.
    if (m.pan_rate > 0 && m.tilt_rate > 0 && v.pan != 0 && v.tilt != 0) {
        // The times differ only where a cap or clamp changed a velocity. For 0.25 across and 1.0
        // up at rates of 1, tilt is held to 1 and takes 1 s; pan at 0.5 would take 0.5 s, so it
        // drops to 0.25.
        const double t_pan = std::abs(turn_x) / (m.pan_rate * std::abs(v.pan));
        const double t_tilt = std::abs(turn_y) / (m.tilt_rate * std::abs(v.tilt));
        if (t_pan < t_tilt)
            v.pan = std::copysign(std::max(rules.min_velocity, std::abs(v.pan) * t_pan / t_tilt), v.pan);
        else
            v.tilt = std::copysign(std::max(rules.min_velocity, std::abs(v.tilt) * t_tilt / t_pan), v.tilt);
    }
    return v;
}

double planned_seconds(double turn_x, double turn_y, const TurnVelocity& v, const CameraMotion& m) {
    // Only measured rates time a move by the clock.
    const auto axis = [](double amount, double velocity, double rate) -> std::optional<double> {
        // An axis that turn_velocity left still adds no time, even if its rate is unknown.
        if (std::abs(amount) < 1e-12 || std::abs(velocity) < 1e-12) return 0.0;
        if (rate <= 0) return std::nullopt;
        return std::abs(amount) / (rate * std::abs(velocity));
    };
    const auto x = axis(turn_x, v.pan, m.pan_rate), y = axis(turn_y, v.tilt, m.tilt_rate);
    // The 0 returned for an unknown rate makes timed_stop decline, leaving the move to be followed
    // on the picture.
    if (!x || !y) return 0.0;
    return std::max(*x, *y);
}

std::optional<double> timed_stop(double planned, const CameraMotion& m, double frame_interval) {
    if (planned <= 0 || m.moves <= 0) return std::nullopt;
    if (planned >= m.start_delay + 2 * frame_interval) return std::nullopt;
    // With a start delay of 0.3, a coast of 0.25 and 0.1 s planned, the Stop goes out at 0.15 s:
    // motion begins at 0.3 s and ends at 0.4 s.
    return std::max(0.0, m.start_delay - m.coast + planned);
}

double zoom_velocity(double log_scale, const CameraMotion& m, const ServoRules& rules) {
    return velocity_for(log_scale, m.zoom_rate, rules);
}

bool stop_now(double remaining, double speed, double coast) {
    if (remaining <= 0.0) return true;
    return remaining <= std::max(speed, 0.0) * std::max(coast, 0.0);
}

double fitted_slope(const std::vector<double>& t, const std::vector<double>& value) {
    const std::size_t n = std::min(t.size(), value.size());
    if (n < 2) return 0.0;
    double mt = 0, mv = 0;
    for (std::size_t i = 0; i < n; ++i) mt += t[i], mv += value[i];
    mt /= n;
    mv /= n;
    double num = 0, den = 0;
    // Both sums use distances from the means, so the origin of the times does not matter. Samples
    // all taken at one time leave den at 0, and the slope is then given as 0.
    for (std::size_t i = 0; i < n; ++i) {
        num += (t[i] - mt) * (value[i] - mv);
        den += (t[i] - mt) * (t[i] - mt);
    }
    return den > 0 ? num / den : 0.0;
}

std::optional<double> stop_in(double remaining, double speed, double coast, double frame_interval) {
    if (remaining <= 0) return 0.0;
    if (!(speed > 0)) return std::nullopt;
    // Time left at this speed, less the coast: 0.1 to go at 0.5 per second with a coast of 0.1
    // leaves 0.1 s.
    const double lead = remaining / speed - std::max(coast, 0.0);
    if (lead <= 0) return 0.0;
    // The margin of a fifth covers a next picture that comes a little late.
    if (lead < frame_interval * 1.2) return lead;
    return std::nullopt;
}

std::optional<double> retimed_velocity(double remaining, double speed, double velocity, const ServoRules& rules) {
    if (!(speed > 1e-6) || std::abs(velocity) < 1e-9 || remaining <= 0) return std::nullopt;
    // The rate comes from the move under way, not from what was remembered, so a stale rate is put
    // right mid-move. With 0.2 left, going 0.2 per second at velocity 0.1, the rate is 2 and the
    // new velocity 0.2.
    const double rate = speed / std::abs(velocity);
    const double wanted = std::clamp(std::min(remaining / (rate * rules.move_time), rules.max_rate / rate),
                                     rules.min_velocity, 1.0);
    const double ratio = wanted / std::abs(velocity);
    if (ratio > 0.6 && ratio < 1.4) return std::nullopt;
    return std::copysign(wanted, velocity);
}

// Each value is weighed by the count before this move, so the first lesson replaces the defaults.
// The count rises even when a lesson measured nothing, and the signs pass through unchanged.
CameraMotion learn_from(const CameraMotion& known, const MoveLesson& lesson) {
    CameraMotion m = known;
    m.pan_rate = learn_rate(known.pan_rate, lesson.pan_rate, known.moves);
    m.tilt_rate = learn_rate(known.tilt_rate, lesson.tilt_rate, known.moves);
    m.zoom_rate = learn_rate(known.zoom_rate, lesson.zoom_rate, known.moves);
    m.start_delay = learn(known.start_delay, lesson.start_delay, known.moves);
    m.coast = learn(known.coast, lesson.coast, known.moves);
    ++m.moves;
    return m;
}

}  // namespace kavrel::steer
