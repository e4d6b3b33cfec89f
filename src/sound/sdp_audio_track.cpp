/*
 * Picks the audio track to play from a session description. find_audio_track first collects the
 * m=audio sections line by line, without judging them. track_of then checks the first format of
 * each section in turn, and the first one that can be played wins and gets its setup URL. If none
 * can, the caller gets the reason found first. The text comes from the camera, so the counts of
 * sections, formats and attributes are bounded and numbers are checked for range.
 */
#include "sound/sdp_audio_track.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "video/rtsp_protocol.h"

namespace kavrel::sound {
namespace {

// Lines are split at the line feed, so the carriage return of a CRLF ending is removed here.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The whole text must be a number: "8000x" and an empty text give nothing, not 8000 or 0.
std::optional<int> to_int(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // With no space left, find gives npos, and the minimum turns that into the rest of the
        // text. Repeated spaces yield no empty words.
        const std::size_t space = std::min(text.find(' '), text.size());
        if (space > 0) out.push_back(text.substr(0, space));
        text.remove_prefix(std::min(space + 1, text.size()));
    }
    return out;
}

// Two digits make a byte: "1408" gives 0x14, 0x08. An odd count or more than 128 digits (64 bytes)
// is refused. Empty text gives an empty list, which the caller's minimum of two bytes turns away.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view hex) {
    if (hex.size() % 2 || hex.size() > 128) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// One m=audio section as read.
struct Section {
    // In the order of the m= line, which matters: only the front one is tried.
    std::vector<int> formats;
    std::string control;
    std::vector<std::pair<int, std::string>> rtpmaps;  // payload type -> "pcma/8000/1"
    std::vector<std::pair<int, std::string>> fmtps;
};

// On duplicate entries for a payload type the first counts; an absent one gives an empty text, the
// same as an empty entry.
std::string text_for(const std::vector<std::pair<int, std::string>>& list, int payload_type) {
    for (const auto& [type, text] : list)
        if (type == payload_type) return text;
    return {};
}

// The track of one format, or why it is not one we play.
std::variant<AudioTrack, NoAudio> track_of(const Section& section, int payload_type) {
    AudioTrack track;
    track.payload_type = payload_type;
    // Lowered because codec names are compared without regard to case: "PCMA/8000" must match
    // "pcma" below.
    std::string rtpmap = lower(text_for(section.rtpmaps, payload_type));
    // The static types need no rtpmap (RFC 3551).
    if (rtpmap.empty() && payload_type == 0) rtpmap = "pcmu/8000";
    if (rtpmap.empty() && payload_type == 8) rtpmap = "pcma/8000";
    if (rtpmap.empty()) return NoAudio{"the audio track names no codec"};
    // For "mpeg4-generic/48000/2" the name ends at this slash, the rate is 48000 and the channels
    // 2. With no slash the whole text is the name, and the rate and channels keep AudioTrack's
    // defaults, 8000 and 1.
    const std::size_t slash = rtpmap.find('/');
    const std::string name = rtpmap.substr(0, slash);
    if (slash != std::string::npos) {
        std::string_view rest = std::string_view(rtpmap).substr(slash + 1);
        const std::size_t second = std::min(rest.find('/'), rest.size());
        const auto rate = to_int(rest.substr(0, second));
        // The range keeps out zero and negative rates, as the rate later serves as a divisor for
        // timestamps.
        if (!rate || *rate < 1000 || *rate > 192000) return NoAudio{"the audio track's clock rate is unreadable"};
        track.clock_rate = *rate;
        if (second < rest.size()) {
            const auto channels = to_int(rest.substr(second + 1));
            if (!channels || *channels < 1 || *channels > 8) return NoAudio{"the audio track's channels are unreadable"};
            track.channels = *channels;
        }
    }
    if (name == "pcma") track.codec = AudioCodec::Pcma;
    else if (name == "pcmu") track.codec = AudioCodec::Pcmu;
    else if (name == "mpeg4-generic") track.codec = AudioCodec::Aac;
    else return NoAudio{"the audio is " + name.substr(0, 32) + ", which is not decoded here"};
    // G.711 needs no parameters; only AAC goes on to the fmtp line.
    if (track.codec != AudioCodec::Aac) return track;

    std::string mode;
    bool have_config = false;
    for (const auto& [key, value] : rtsp::fmtp_parameters(text_for(section.fmtps, payload_type))) {
        if (key == "config") {
            const auto config = hex_bytes(value);
            // An AudioSpecificConfig takes at least two bytes for its object type, rate and
            // channel fields.
            if (!config || config->size() < 2) return NoAudio{"the AAC track's config is unreadable"};
            track.aac_config = *config;
            have_config = true;
        } else if (key == "mode") {
            mode = lower(value);
        } else if (key == "sizelength" || key == "indexlength" || key == "indexdeltalength") {
            // A size that is not given keeps AudioTrack's default of 13, 3 or 3 bits; one that is
            // given but unreadable refuses the track.
            const auto bits = to_int(value);
            if (!bits || *bits < 0 || *bits > 16) return NoAudio{"the AAC track's " + key + " is unreadable"};
            (key == "sizelength" ? track.size_length : key == "indexlength" ? track.index_length
                                                                            : track.index_delta_length) = *bits;
        }
    }
    if (!have_config) return NoAudio{"the AAC track has no config"};
    // Checked after the loop because the parameters may come in any order. A size length of 0
    // would leave no field from which to read a frame's size.
    if (mode != "aac-hbr" || track.size_length < 1) return NoAudio{"the AAC track's mode " + mode.substr(0, 16) + " is not read here"};
    return track;
}

}  // namespace

std::variant<AudioTrack, NoAudio> find_audio_track(std::string_view sdp, const std::string& base) {
    std::vector<Section> sections;
    bool in_audio = false;
    while (!sdp.empty()) {
        // The last line may lack its line feed: next is then the whole rest, and the remove_prefix
        // below empties the text and ends the loop.
        const std::size_t next = std::min(sdp.find('\n'), sdp.size());
        const std::string_view line = trim(sdp.substr(0, next));
        sdp.remove_prefix(std::min(next + 1, sdp.size()));
        if (line.starts_with("m=")) {
            // Any other m= line closes the audio section, so the control and rtpmap lines of a
            // video track do not end up in it. Attributes before the first m= line are skipped the
            // same way.
            in_audio = line.starts_with("m=audio ");
            if (!in_audio) continue;
            // m=audio <port> RTP/AVP <formats...>
            Section section;
            const auto parts = words(line.substr(2));
            // In "audio 0 RTP/AVP 8 0" the words 0 to 2 are media, port and profile, so the
            // formats start at 3. Payload types have seven bits, hence the limit of 127.
            for (std::size_t i = 3; i < parts.size() && section.formats.size() < 16; ++i)
                if (const auto type = to_int(parts[i]); type && *type >= 0 && *type < 128) section.formats.push_back(*type);
            sections.push_back(std::move(section));
            if (sections.size() > 8) break;
            continue;
        }
        if (!in_audio || !line.starts_with("a=")) continue;
        const std::string_view attribute = line.substr(2);
        // There is a last section whenever in_audio is true, since the m=audio branch sets the
        // flag and stores the section together.
        Section& section = sections.back();
        // Splits an attribute into payload type and text: "rtpmap:8 PCMA/8000" is stored as 8 and
        // "PCMA/8000". Other prefixes and unreadable types are passed over, so both calls below
        // can be made for every attribute.
        auto typed = [&](std::string_view prefix, std::vector<std::pair<int, std::string>>& into) {
            if (!attribute.starts_with(prefix) || into.size() >= 16) return;
            const std::string_view rest = attribute.substr(prefix.size());
            const std::size_t space = std::min(rest.find(' '), rest.size());
            if (const auto type = to_int(rest.substr(0, space)))
                into.emplace_back(*type, std::string(trim(rest.substr(std::min(space + 1, rest.size())))));
        };
        if (attribute.starts_with("control:")) section.control = std::string(trim(attribute.substr(8)));
        typed("rtpmap:", section.rtpmaps);
        typed("fmtp:", section.fmtps);
    }
    if (sections.empty()) return NoAudio{"the camera announces no audio"};
    std::string first_why;
    for (const Section& section : sections) {
        // The first format is the one the camera sends.
        if (section.formats.empty()) continue;
        auto found = track_of(section, section.formats.front());
        if (auto* track = std::get_if<AudioTrack>(&found)) {
            track->setup_url = rtsp::resolve_control(base, section.control);
            return *track;
        }
        // Later reasons are dropped: if the first section has an unknown codec and the second no
        // codec name, the unknown codec is reported.
        if (first_why.empty()) first_why = std::get<NoAudio>(found).why;
    }
    return NoAudio{first_why.empty() ? "the audio track names no format" : first_why};
}

// One channel is left out, two or more are added: "PCMA/8000", but "AAC/48000/2".
std::string describe(const AudioTrack& track) {
    const char* name = track.codec == AudioCodec::Pcma ? "PCMA" : track.codec == AudioCodec::Pcmu ? "PCMU" : "AAC";
    return std::string(name) + "/" + std::to_string(track.clock_rate) +
           (track.channels > 1 ? "/" + std::to_string(track.channels) : "");
}

}  // namespace kavrel::sound
