/*
 * Looks up, checks and names preset records held in a plain vector, without changing it.
 */
#include "presets/preset_record.h"

namespace kavrel {

// The pointer refers into the caller's vector, so it must not be used after that vector is changed
// or replaced; copy the record to keep it.
const PresetRecord* find_selected(const std::vector<PresetRecord>& presets, const std::string& shown) {
    for (const PresetRecord& record : presets)
        if (record.name && *record.name == shown) return &record;
    return nullptr;
}

bool lacks_session_data(const PresetRecord& record) {
    return !record.address || !record.port || !record.username || !record.password || !record.token;
}

std::string new_preset_name(std::size_t records_before) { return "Preset " + std::to_string(records_before + 1); }

std::vector<std::string> preset_list_names(const std::vector<PresetRecord>& presets) {
    std::vector<std::string> names;
    for (const PresetRecord& record : presets)
        if (record.name) names.push_back(*record.name);
    return names;
}

}  // namespace kavrel
