/*
 * Builds the XML body of each ONVIF operation, unsigned and without an envelope. A Builder creates
 * the operation element in its service's namespace, the request function appends the children in
 * order, and finish() hands over the document with its service, operation name and action.
 * Optional parts are left out of the XML when absent, and moves with a number that is not finite
 * are refused before anything is built. The operation name matters beyond logs, since the session
 * derives the expected reply element from it.
 */
#include "onvif/requests.h"

#include <charconv>
#include <cmath>

#include "onvif/error.h"
#include "onvif/xml_names.h"

namespace kavrel::onvif {
namespace {

struct ServiceNs {
    const char* prefix;
    const char* uri;
};

// The return after the switch covers a value outside the enumerators, which is then treated as
// device management.
ServiceNs service_ns(Service service) {
    switch (service) {
    case Service::Device: return {"tds", ns::device};
    case Service::Media: return {"trt", ns::media};
    case Service::Ptz: return {"tptz", ns::ptz};
    }
    return {"tds", ns::device};
}

// Starts a request: the operation element with its namespace declarations.
class Builder {
public:
    // For Service::Ptz and "Stop" this makes the element tptz:Stop, declares xmlns:tptz on it, and
    // sets the action to ns::ptz followed by "/Stop". qname() reads ns_, so ns_ has to be set
    // before the root is made.
    Builder(Service service, const char* operation) : ns_(service_ns(service)) {
        request_.service = service;
        request_.operation = operation;
        request_.action = std::string(ns_.uri) + "/" + operation;
        root_ = request_.body.append_child(qname(operation).c_str());
        root_.append_attribute((std::string("xmlns:") + ns_.prefix).c_str()) = ns_.uri;
    }

    pugi::xml_node root() const { return root_; }

    pugi::xml_node add(pugi::xml_node parent, const char* local) { return parent.append_child(qname(local).c_str()); }
    pugi::xml_node add_text(pugi::xml_node parent, const char* local, const std::string& text) {
        pugi::xml_node node = add(parent, local);
        node.text().set(text.c_str());
        return node;
    }
    // The tt prefix is declared on the root only when a first tt child is added, so requests
    // without one don't carry it. A second child, such as Zoom after PanTilt, finds the
    // declaration and does not repeat it. Without it the prefix would be unbound.
    pugi::xml_node add_schema(pugi::xml_node parent, const char* local) {
        if (!root_.attribute("xmlns:tt")) root_.append_attribute("xmlns:tt") = ns::schema;
        return parent.append_child((std::string("tt:") + local).c_str());
    }

    // Moves the request out, document included, so it must be the last call on a Builder; nothing
    // may be added through root() or add() afterwards.
    Request finish() { return std::move(request_); }

private:
    std::string qname(const char* local) const { return std::string(ns_.prefix) + ":" + local; }

    ServiceNs ns_;
    Request request_;
    pugi::xml_node root_;
};

// Without a space no attribute is written, which leaves the choice of space to the camera.
void set_space(pugi::xml_node node, const std::optional<std::string>& space) {
    if (space) node.append_attribute("space") = space->c_str();
}

Request empty_request(Service service, const char* operation) { return Builder(service, operation).finish(); }

Request profile_request(const char* operation, const std::string& profile_token) {
    Builder b(Service::Ptz, operation);
    b.add_text(b.root(), "ProfileToken", profile_token);
    return b.finish();
}

}  // namespace

// The shortest form of a double takes at most 24 characters, so the 64 byte buffer can't run out
// and the error code needs no check. to_chars adds no terminator, hence the string is cut at
// result.ptr. Very small values come out with an exponent: 0.00001 gives "1e-05".
std::string format_decimal(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // Negative zero, for example from negating an axis at rest, prints as "-0"; it is sent as a
    // plain zero.
    if (out == "-0") out = "0";
    return out;
}

namespace request {

Request get_system_date_and_time() { return empty_request(Service::Device, "GetSystemDateAndTime"); }

Request get_capabilities() {
    Builder b(Service::Device, "GetCapabilities");
    b.add_text(b.root(), "Category", "All");
    return b.finish();
}

Request get_services() {
    Builder b(Service::Device, "GetServices");
    b.add_text(b.root(), "IncludeCapability", "false");
    return b.finish();
}

Request get_device_information() { return empty_request(Service::Device, "GetDeviceInformation"); }

Request get_profiles() { return empty_request(Service::Media, "GetProfiles"); }

Request get_configurations() { return empty_request(Service::Ptz, "GetConfigurations"); }

Request continuous_move(const std::string& profile_token, const PtzSpeed& velocity) {
    // Only the axes that are present are checked. to_chars would write an infinity or NaN as "inf"
    // or "nan", so the check stands before any XML is made and the caller gets a Usage error.
    const bool finite = (!velocity.pan_tilt || (std::isfinite(velocity.pan_tilt->x) && std::isfinite(velocity.pan_tilt->y))) &&
                        (!velocity.zoom || std::isfinite(velocity.zoom->x));
    if (!finite) throw OnvifError(OnvifError::Kind::Usage, "ContinuousMove: velocity is not a finite number");
    Builder b(Service::Ptz, "ContinuousMove");
    b.add_text(b.root(), "ProfileToken", profile_token);
    pugi::xml_node v = b.add(b.root(), "Velocity");
    // An absent axis gets no element at all, which is not the same as sending it with a speed of
    // 0.
    if (velocity.pan_tilt) {
        pugi::xml_node pt = b.add_schema(v, "PanTilt");
        pt.append_attribute("x") = format_decimal(velocity.pan_tilt->x).c_str();
        pt.append_attribute("y") = format_decimal(velocity.pan_tilt->y).c_str();
        set_space(pt, velocity.pan_tilt->space);
    }
    if (velocity.zoom) {
        pugi::xml_node z = b.add_schema(v, "Zoom");
        z.append_attribute("x") = format_decimal(velocity.zoom->x).c_str();
        set_space(z, velocity.zoom->space);
    }
    return b.finish();
}

Request stop(const std::string& profile_token, const StopAxes& axes) {
    Builder b(Service::Ptz, "Stop");
    b.add_text(b.root(), "ProfileToken", profile_token);
    // Each axis has three states: absent writes no element, true writes "true", and false writes
    // an explicit "false".
    if (axes.pan_tilt) b.add_text(b.root(), "PanTilt", *axes.pan_tilt ? "true" : "false");
    if (axes.zoom) b.add_text(b.root(), "Zoom", *axes.zoom ? "true" : "false");
    return b.finish();
}

Request goto_preset(const std::string& profile_token, const std::string& preset_token) {
    Builder b(Service::Ptz, "GotoPreset");
    b.add_text(b.root(), "ProfileToken", profile_token);
    b.add_text(b.root(), "PresetToken", preset_token);
    return b.finish();
}

Request set_preset(const std::string& profile_token, const std::optional<std::string>& preset_token) {
    Builder b(Service::Ptz, "SetPreset");
    b.add_text(b.root(), "ProfileToken", profile_token);
    if (preset_token) b.add_text(b.root(), "PresetToken", *preset_token);
    return b.finish();
}

Request remove_preset(const std::string& profile_token, const std::string& preset_token) {
    Builder b(Service::Ptz, "RemovePreset");
    b.add_text(b.root(), "ProfileToken", profile_token);
    b.add_text(b.root(), "PresetToken", preset_token);
    return b.finish();
}

Request get_presets(const std::string& profile_token) { return profile_request("GetPresets", profile_token); }

Request get_nodes() { return empty_request(Service::Ptz, "GetNodes"); }

Request get_configuration_options(const std::string& configuration_token) {
    Builder b(Service::Ptz, "GetConfigurationOptions");
    b.add_text(b.root(), "ConfigurationToken", configuration_token);
    return b.finish();
}

Request relative_move(const std::string& profile_token, const PtzVector& translation) {
    // The same guard as in continuous_move, since these numbers reach the XML through
    // format_decimal too.
    const bool finite =
        (!translation.pan_tilt || (std::isfinite(translation.pan_tilt->x) && std::isfinite(translation.pan_tilt->y))) &&
        (!translation.zoom || std::isfinite(translation.zoom->x));
    if (!finite) throw OnvifError(OnvifError::Kind::Usage, "RelativeMove: translation is not a finite number");
    Builder b(Service::Ptz, "RelativeMove");
    b.add_text(b.root(), "ProfileToken", profile_token);
    pugi::xml_node t = b.add(b.root(), "Translation");
    if (translation.pan_tilt) {
        pugi::xml_node pt = b.add_schema(t, "PanTilt");
        pt.append_attribute("x") = format_decimal(translation.pan_tilt->x).c_str();
        pt.append_attribute("y") = format_decimal(translation.pan_tilt->y).c_str();
        set_space(pt, translation.pan_tilt->space);
    }
    if (translation.zoom) {
        pugi::xml_node z = b.add_schema(t, "Zoom");
        z.append_attribute("x") = format_decimal(translation.zoom->x).c_str();
        set_space(z, translation.zoom->space);
    }
    return b.finish();
}

}  // namespace request
}  // namespace kavrel::onvif
