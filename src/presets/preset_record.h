// A camera's stored position as the window knows it: where to reach the camera, how to
// sign in, and the preset's token and name. Each part is absent only when its source
// left it out; an empty text is a value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

struct PresetRecord {
    std::optional<std::string> address;
    std::optional<int> port;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> token;
    std::optional<std::string> name;

    bool operator==(const PresetRecord&) const = default;
};

// The selected preset: the first record whose name equals `shown` exactly. A record
// without a name never matches.
const PresetRecord* find_selected(const std::vector<PresetRecord>& presets, const std::string& shown);

// True when a part needed to sign in and name the preset (all but the name) is absent.
bool lacks_session_data(const PresetRecord& record);

// The name of a preset made in the window: "Preset " and its place after `records_before`.
std::string new_preset_name(std::size_t records_before);

// What the preset list offers: the names in order. A preset without a name could never be
// selected, so it is left out.
std::vector<std::string> preset_list_names(const std::vector<PresetRecord>& presets);

}  // namespace kavrel
