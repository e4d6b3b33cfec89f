/*
 * Answers the PTZ requests for nodes, configuration options, status and relative moves, and fills
 * the PTZ configuration element. Callers must ask is_ptz_extra() first, because answer_ptz_extra()
 * takes any operation it doesn't recognise for a RelativeMove. An answer either goes under the
 * ReplyWriter's root or comes back as a fault. Settings decide which spaces are offered and
 * whether relative moves are accepted, while PtzModel supplies the position and carries out the
 * move. No state is kept here between calls.
 */
#include "ptz_extras.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "soap_xml.h"

namespace camsim::onvif {
namespace {

constexpr const char* kVelocityPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr const char* kVelocityZoom = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
// This URI and the generic one below are also compared, character for character, with the space a
// RelativeMove names.
constexpr const char* kFovPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";
constexpr const char* kGenericPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
constexpr const char* kGenericZoom = "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
constexpr const char* kSpeedPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
constexpr const char* kSpeedZoom = "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";
constexpr const char* kPositionPanTilt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char* kPositionZoom = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

// Independent of the locale, so the decimal separator in the XML is always a point.
std::string number_text(double value) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// Returns nothing for a missing attribute, trailing characters, or an infinite or NaN value, so
// callers need a single test before raising a fault.
std::optional<double> number(pugi::xml_node node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a) return std::nullopt;
    const std::string_view text = a.value();
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

void range(ReplyWriter& w, pugi::xml_node parent, const char* local, double min, double max) {
    pugi::xml_node r = w.schema(parent, local);
    w.schema_text(r, "Min", number_text(min));
    w.schema_text(r, "Max", number_text(max));
}

void space_2d(ReplyWriter& w, pugi::xml_node spaces, const char* local, const char* uri, double min, double max) {
    pugi::xml_node s = w.schema(spaces, local);
    w.schema_text(s, "URI", uri);
    range(w, s, "XRange", min, max);
    range(w, s, "YRange", min, max);
}

void space_1d(ReplyWriter& w, pugi::xml_node spaces, const char* local, const char* uri, double min, double max) {
    pugi::xml_node s = w.schema(spaces, local);
    w.schema_text(s, "URI", uri);
    range(w, s, "XRange", min, max);
}

// Shared by the node and the configuration options, so both advertise the same list. The relative
// spaces appear only while relative_move is on, in step with the check in answer_ptz_extra(). The
// two pan/tilt translation spaces use the same element name and differ by URI.
void fill_spaces(ReplyWriter& w, pugi::xml_node spaces, const Settings& s) {
    if (s.relative_move) {
        space_2d(w, spaces, "RelativePanTiltTranslationSpace", kFovPanTilt, -1, 1);
        space_2d(w, spaces, "RelativePanTiltTranslationSpace", kGenericPanTilt, -1, 1);
        space_1d(w, spaces, "RelativeZoomTranslationSpace", kGenericZoom, -1, 1);
    }
    space_2d(w, spaces, "ContinuousPanTiltVelocitySpace", kVelocityPanTilt, -1, 1);
    space_1d(w, spaces, "ContinuousZoomVelocitySpace", kVelocityZoom, -1, 1);
    // Speeds are magnitudes and start at 0, whereas the velocities above carry a direction in
    // their sign.
    space_1d(w, spaces, "PanTiltSpeedSpace", kSpeedPanTilt, 0, 1);
    space_1d(w, spaces, "ZoomSpeedSpace", kSpeedZoom, 0, 1);
}

// Gives UTC in whole seconds. gmtime_r fills a local tm, where gmtime would share one buffer
// between threads.
std::string utc_text(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

// Adds the token and children to an element the caller has already created. The children follow
// the sequence of the ONVIF schema, which a strict client may insist on, so new ones must go in at
// their place.
void fill_ptz_configuration(ReplyWriter& w, pugi::xml_node c, const Settings& s) {
    c.append_attribute("token") = kPtzConfigurationToken;
    w.schema_text(c, "Name", "PTZ");
    w.schema_text(c, "UseCount", std::to_string(s.profiles.size()));
    w.schema_text(c, "NodeToken", kPtzNodeToken);
    if (s.relative_move) {
        // The same space that answer_ptz_extra() assumes when a request names none.
        w.schema_text(c, "DefaultRelativePanTiltTranslationSpace", kFovPanTilt);
        w.schema_text(c, "DefaultRelativeZoomTranslationSpace", kGenericZoom);
    }
    w.schema_text(c, "DefaultContinuousPanTiltVelocitySpace", kVelocityPanTilt);
    // Absent drops the whole element, ZoomOnly drops PanTilt and PanTiltOnly drops Zoom; any other
    // value writes both.
    if (s.default_speed != SpeedTemplate::Absent) {
        pugi::xml_node speed = w.schema(c, "DefaultPTZSpeed");
        if (s.default_speed != SpeedTemplate::ZoomOnly) {
            pugi::xml_node pt = w.schema(speed, "PanTilt");
            pt.append_attribute("x") = "0.5";
            pt.append_attribute("y") = "0.5";
            pt.append_attribute("space") = kSpeedPanTilt;
        }
        if (s.default_speed != SpeedTemplate::PanTiltOnly) {
            pugi::xml_node z = w.schema(speed, "Zoom");
            z.append_attribute("x") = "0.5";
        }
    }
    w.schema_text(c, "DefaultPTZTimeout", "PT10S");
}

// Keep this list in step with the branches of answer_ptz_extra(): a name added only here would be
// carried out as a RelativeMove.
bool is_ptz_extra(const std::string& op) {
    return op == "GetNodes" || op == "GetNode" || op == "GetConfigurationOptions" || op == "GetStatus" ||
           op == "RelativeMove";
}

bool ptz_extra_needs_profile(const std::string& op) { return op == "GetStatus" || op == "RelativeMove"; }

// Builds the text of a move from the raw attributes without checking them, so a malformed number
// shows as it was sent. With x 0.1, y 0 and no Zoom it reads "RelativeMove profile=P x=0.1 y=0
// zoom=none".
std::string relative_move_line(pugi::xml_node rq, const std::string& profile) {
    const pugi::xml_node translation = child(rq, "Translation");
    const pugi::xml_node pt = child(translation, "PanTilt");
    const pugi::xml_node z = child(translation, "Zoom");
    const auto attr = [](pugi::xml_node n, const char* a) -> std::string {
        return n && n.attribute(a) ? n.attribute(a).value() : "none";
    };
    return "RelativeMove profile=" + profile + " x=" + attr(pt, "x") + " y=" + attr(pt, "y") + " zoom=" + attr(z, "x");
}

// In each branch the checks come before the first write or move, so a returned fault leaves both
// the reply and the model untouched.
std::optional<ExtraFault> answer_ptz_extra(const std::string& op, pugi::xml_node rq, const Settings& s,
                                           PtzModel& model, ReplyWriter& w) {
    if (op == "GetNodes" || op == "GetNode") {
        // Only GetNode names a node and can miss; GetNodes skips the test and returns the same
        // single node.
        if (op == "GetNode" && text_of(child(rq, "NodeToken")) != kPtzNodeToken)
            return ExtraFault{"ter:NoEntity", "No such node"};
        pugi::xml_node node = w.service(w.root(), "PTZNode");
        node.append_attribute("token") = kPtzNodeToken;
        node.append_attribute("FixedHomePosition") = "false";
        w.schema_text(node, "Name", "PTZ");
        fill_spaces(w, w.schema(node, "SupportedPTZSpaces"), s);
        w.schema_text(node, "MaximumNumberOfPresets", "64");
        w.schema_text(node, "HomeSupported", "false");
        return std::nullopt;
    }
    if (op == "GetConfigurationOptions") {
        if (text_of(child(rq, "ConfigurationToken")) != kPtzConfigurationToken)
            return ExtraFault{"ter:NoConfig", "No such configuration"};
        pugi::xml_node options = w.service(w.root(), "PTZConfigurationOptions");
        fill_spaces(w, w.schema(options, "Spaces"), s);
        pugi::xml_node timeout = w.schema(options, "PTZTimeout");
        w.schema_text(timeout, "Min", "PT1S");
        w.schema_text(timeout, "Max", "PT60S");
        return std::nullopt;
    }
    if (op == "GetStatus") {
        const PtzPosition p = model.position();
        const bool moving = model.moving();
        pugi::xml_node status = w.service(w.root(), "PTZStatus");
        pugi::xml_node position = w.schema(status, "Position");
        pugi::xml_node pt = w.schema(position, "PanTilt");
        // pugixml copies the text into the document, so the temporary string may end with the
        // statement.
        pt.append_attribute("x") = number_text(p.pan).c_str();
        pt.append_attribute("y") = number_text(p.tilt).c_str();
        pt.append_attribute("space") = kPositionPanTilt;
        pugi::xml_node z = w.schema(position, "Zoom");
        z.append_attribute("x") = number_text(p.zoom).c_str();
        z.append_attribute("space") = kPositionZoom;
        pugi::xml_node move_status = w.schema(status, "MoveStatus");
        // Both entries come from the one moving() result, so they always agree, even if only the
        // zoom is running.
        w.schema_text(move_status, "PanTilt", moving ? "MOVING" : "IDLE");
        w.schema_text(move_status, "Zoom", moving ? "MOVING" : "IDLE");
        // clock_offset shifts the reported time, so an offset of one hour shows a camera whose
        // clock is an hour ahead.
        w.schema_text(status, "UtcTime", utc_text(std::chrono::system_clock::now() + s.clock_offset));
        return std::nullopt;
    }
    // RelativeMove
    if (!s.relative_move) return ExtraFault{"ter:ActionNotSupported", "RelativeMove is not supported"};
    const pugi::xml_node translation = child(rq, "Translation");
    const pugi::xml_node pt = child(translation, "PanTilt");
    const pugi::xml_node z = child(translation, "Zoom");
    // A part missing from the request keeps its 0 and adds no movement on its axes.
    double pan = 0, tilt = 0, zoom = 0;
    if (pt) {
        const auto x = number(pt, "x"), y = number(pt, "y");
        if (!x || !y) return ExtraFault{"ter:InvalidArgVal", "PanTilt needs numbers x and y"};
        const std::string space = pt.attribute("space") ? pt.attribute("space").value() : kFovPanTilt;
        // Applies to the value as sent, before any scaling; exactly 1 and -1 are allowed.
        if (std::abs(*x) > 1 || std::abs(*y) > 1) return ExtraFault{"ter:InvalidTranslation", "Translation outside [-1, 1]"};
        if (space == kFovPanTilt) {
            // In the field-of-view space, 1 means from the picture's centre to its edge, which is
            // half the span. With a pan span of 0.4, x = 0.5 gives 0.5 * 0.4 / 2 = 0.1. The span
            // is worked out for the zoom at this moment, so the same x can mean a different pan
            // later.
            const PictureSpan span = picture_span(model.lens(), model.position().zoom, model.picture_aspect());
            pan = *x * span.pan / 2;
            tilt = *y * span.tilt / 2;
        } else if (space == kGenericPanTilt) {
            // Generic translations are handed to the model unscaled, whatever the zoom.
            pan = *x;
            tilt = *y;
        } else {
            return ExtraFault{"ter:InvalidArgVal", "Unknown translation space"};
        }
    }
    if (z) {
        const auto x = number(z, "x");
        if (!x) return ExtraFault{"ter:InvalidArgVal", "Zoom needs a number x"};
        if (std::abs(*x) > 1) return ExtraFault{"ter:InvalidTranslation", "Translation outside [-1, 1]"};
        zoom = *x;
    }
    // The one call that moves anything, made after both parts have passed: a good PanTilt with a
    // bad Zoom moves nothing.
    model.move_by(pan, tilt, zoom);
    return std::nullopt;
}

}  // namespace camsim::onvif
