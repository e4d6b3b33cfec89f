/*
 * Turns a camera's HTTP answer into a checked reply element and reads each operation's fields from
 * it. interpret_reply comes first: it parses the text, throws for whatever is not the expected
 * answer, and stores the element in body_child. The parse functions take that node and copy what
 * they find into plain values. They throw BadReply only where the result would be useless without
 * the field, and otherwise leave a missing part empty. Nodes merely point into the document, so
 * the Reply must stay alive while a parser runs.
 */
#include "onvif/replies.h"

#include <charconv>

#include "onvif/error.h"
#include "onvif/fault.h"
#include "onvif/xml_names.h"
#include "onvif/xml_read.h"

namespace kavrel::onvif {
namespace {

// The whole trimmed text must be a number: "0.5" is read, while "0.5x" and "0,5" stop before the
// end and give nullopt. from_chars ignores the locale, and it also refuses a leading plus sign.
std::optional<double> parse_double(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string t = trim(*text);
    double value = 0.0;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
    if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

// A vector part whose numbers cannot be read counts as absent: sending garbage
// back to the camera helps nobody.
std::optional<Vector2D> parse_vector2d(pugi::xml_node node) {
    if (!node) return std::nullopt;
    const auto x = parse_double(attribute(node, "x"));
    const auto y = parse_double(attribute(node, "y"));
    if (!x || !y) return std::nullopt;
    return Vector2D{*x, *y, attribute(node, "space")};
}

std::optional<Vector1D> parse_vector1d(pugi::xml_node node) {
    if (!node) return std::nullopt;
    const auto x = parse_double(attribute(node, "x"));
    if (!x) return std::nullopt;
    return Vector1D{*x, attribute(node, "space")};
}

}  // namespace

Reply interpret_reply(long http_status, std::string_view body, std::string_view expected) {
    Reply reply;
    // The declaration is parsed only to be seen: pugixml never expands its entities,
    // and a camera has no reason to send one.
    const pugi::xml_parse_result parsed =
        reply.document.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_doctype);
    // Runs before the parse result is judged, because pugixml keeps the nodes it read before an
    // error. A declaration is therefore reported even when the rest is broken.
    for (pugi::xml_node node : reply.document.children())
        if (node.type() == pugi::node_doctype)
            throw OnvifError(OnvifError::Kind::BadReply, "the camera's answer carries a document type declaration",
                             static_cast<int>(http_status));
    pugi::xml_node envelope = reply.document.document_element();
    // The parse result is tested as well as the name: a truncated document can still have an
    // Envelope as its root. In that case soap_body stays null.
    const bool is_envelope = parsed && local_name(envelope.name()) == "Envelope";
    pugi::xml_node soap_body = is_envelope ? child(envelope, "Body") : pugi::xml_node();
    pugi::xml_node inner = first_element(soap_body);
    // Looked for before the status, because SOAP faults usually arrive with HTTP 400 or 500.
    // Testing the status first would reduce them to a bare "HTTP 500" and lose the subcode and the
    // WS-Security code.
    if (auto fault = read_fault(inner))
        throw OnvifError(OnvifError::Kind::Fault, fault->text, static_cast<int>(http_status), fault->subcode,
                         fault->wsse_code);
    // Comes before the envelope check so that a 401 with an HTML page is reported as "HTTP 401"
    // and not as a malformed envelope. Past this point the status is 200, hence the literal 200
    // below.
    if (http_status != 200)
        throw OnvifError(OnvifError::Kind::Http, "HTTP " + std::to_string(http_status), static_cast<int>(http_status));
    if (!soap_body) throw OnvifError(OnvifError::Kind::BadReply, "the camera's answer is not a SOAP envelope", 200);
    if (!inner || local_name(inner.name()) != expected) {
        const std::string found = inner ? "<" + std::string(local_name(inner.name())) + ">" : "an empty Body";
        throw OnvifError(OnvifError::Kind::BadReply,
                         "the camera's answer holds no " + std::string(expected) + " (found " + found + ")", 200);
    }
    // Only a handle into reply.document; it must not be used once the Reply is gone.
    reply.body_child = inner;
    return reply;
}

DeviceInformation parse_device_information(pugi::xml_node reply) {
    DeviceInformation info;
    auto manufacturer = child_text(reply, "Manufacturer");
    if (!manufacturer)
        throw OnvifError(OnvifError::Kind::BadReply, "GetDeviceInformationResponse has no Manufacturer", 200);
    info.manufacturer = std::move(*manufacturer);
    // From here on a missing field becomes an empty string, which a caller cannot tell from one
    // the camera sent empty.
    info.model = child_text(reply, "Model").value_or("");
    info.firmware_version = child_text(reply, "FirmwareVersion").value_or("");
    info.serial_number = child_text(reply, "SerialNumber").value_or("");
    info.hardware_id = child_text(reply, "HardwareId").value_or("");
    return info;
}

std::vector<Profile> parse_profiles(pugi::xml_node reply) {
    std::vector<Profile> out;
    for (pugi::xml_node p : children(reply, "Profiles")) {
        auto token = attribute(p, "token");
        // One such profile rejects the whole list; it is not skipped. A reply that lists no
        // profiles gives an empty vector.
        if (!token) throw OnvifError(OnvifError::Kind::BadReply, "GetProfilesResponse lists a profile without a token", 200);
        out.push_back({std::move(*token), child_text(p, "Name").value_or("")});
    }
    return out;
}

std::vector<PtzConfiguration> parse_configurations(pugi::xml_node reply) {
    std::vector<PtzConfiguration> out;
    for (pugi::xml_node c : children(reply, "PTZConfiguration")) {
        PtzConfiguration config;
        config.token = attribute(c, "token").value_or("");
        config.name = child_text(c, "Name").value_or("");
        config.node_token = child_text(c, "NodeToken").value_or("");
        if (pugi::xml_node speed = child(c, "DefaultPTZSpeed")) {
            // The two parts are read independently: an unreadable pan/tilt is dropped while a good
            // zoom is kept, and the configuration itself stays in the list.
            config.default_speed = PtzSpeed{parse_vector2d(child(speed, "PanTilt")), parse_vector1d(child(speed, "Zoom"))};
        }
        out.push_back(std::move(config));
    }
    return out;
}

std::vector<Preset> parse_presets(pugi::xml_node reply) {
    std::vector<Preset> out;
    for (pugi::xml_node p : children(reply, "Preset")) {
        Preset preset;
        // A missing token is kept as nullopt, so the preset can still be listed. Session refuses
        // it only when asked to go to it or remove it.
        preset.token = attribute(p, "token");
        // Name is kept as sent: inner spaces and an empty name are the camera's choice.
        if (pugi::xml_node name = child(p, "Name")) preset.name = std::string(name.text().get());
        out.push_back(std::move(preset));
    }
    return out;
}

std::string parse_set_preset(pugi::xml_node reply) {
    if (auto token = child_text(reply, "PresetToken")) return *token;
    // The reply's own text counts only if it has no child elements, so an unexpected structure is
    // not mistaken for a token. A reply holding just " 7 " gives "7"; blank text falls through to
    // the exception.
    if (!first_element(reply)) {
        std::string bare = trim(reply.text().get());
        if (!bare.empty()) return bare;
    }
    throw OnvifError(OnvifError::Kind::BadReply, "SetPreset reply carries no PresetToken", 200);
}

// The addresses are passed on whole; Session later cuts them down to their paths.
ServiceAddresses parse_capabilities(pugi::xml_node reply) {
    ServiceAddresses out;
    pugi::xml_node caps = child(reply, "Capabilities");
    out.media = child_text(child(caps, "Media"), "XAddr");
    out.ptz = child_text(child(caps, "PTZ"), "XAddr");
    return out;
}

ServiceAddresses parse_services(pugi::xml_node reply) {
    ServiceAddresses out;
    for (pugi::xml_node s : children(reply, "Service")) {
        const std::string namespace_uri = child_text(s, "Namespace").value_or("");
        auto xaddr = child_text(s, "XAddr");
        // The first entry with an address wins. An entry without XAddr leaves the field empty, so
        // a later one with the same namespace can still fill it. The namespace must match exactly.
        if (namespace_uri == ns::media && !out.media) out.media = xaddr;
        if (namespace_uri == ns::ptz && !out.ptz) out.ptz = xaddr;
    }
    return out;
}

}  // namespace kavrel::onvif
