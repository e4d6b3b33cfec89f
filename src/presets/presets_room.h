// The presets' state beside CameraApp: the records, the preset list and the frame of the
// presets page, and the camera operations under way. Also the small records that the preset
// operations hand from step to step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "presets/preset_record.h"

class QComboBox;
class QFrame;

namespace kavrel {

struct PresetsRoom {
    std::vector<PresetRecord> presets;
    QComboBox* preset_dropdown = nullptr;
    QFrame* buttons_frame = nullptr;  // the tour's buttons stand in it too
    // Camera operations whose answer has not been shown yet; adds and clears among them.
    int camera_operations = 0;
    int preset_changes = 0;

    // Sets the preset list to the records' names; the text shown stays.
    void refill_preset_list();
    // An add or a clear: counted, and its two buttons held until its read has ended.
    void begin_preset_operation();
    void end_preset_operation();
    void hold_preset_buttons(bool held);
};

// The fields a read's records take: as they were when the read was asked for (the connect's
// read: at the press), not when its answer comes in.
struct PresetReadFields {
    std::string family, address, login, password;
};

// What one step of an add or a clear learnt on its own session.
struct PresetStep {
    bool no_profile = false;
    std::optional<std::string> token;  // a new preset's
    std::optional<std::string> failure;
};

// Where such a step signs in.
struct PresetSession {
    std::string address;
    int port = 0;
    std::string user, password;
};

}  // namespace kavrel
