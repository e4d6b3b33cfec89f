// The network half of a connect: opening the PTZ session for a family, preparing its move
// template, and the first preset read. It touches no widget and no field of the window, so
// it runs on a thread of its own; the window applies what it learnt on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onvif/http_transport.h"
#include "onvif/types.h"
#include "ptz/pad_rules.h"

namespace kavrel::onvif {
class Session;
}

namespace kavrel::ptz {

struct SetupRequest {
    std::string ip;
    int port = 0;
    std::string password;
    PadStyle style = PadStyle::PreparedRequest;
    // "Videolink" or "Setoong": the text of an empty profile list names the family.
    std::string family;
    onvif::TransportOptions options;
    // After a set-up that passed, the presets are read through the same session.
    bool read_presets = true;
};

// What the set-up learnt, in the order it learnt it: a failure part-way leaves the earlier
// parts filled, as a set-up on the UI thread would have left its fields written.
struct SetupResult {
    std::shared_ptr<onvif::Session> session;
    std::optional<onvif::Profile> first_profile;
    std::optional<onvif::PtzSpeed> velocity;
    // The set-up's failure; nothing after it was tried.
    std::optional<std::string> error;

    // The preset read (only after a set-up that passed).
    struct PresetRead {
        bool no_profiles = false;
        std::vector<onvif::Preset> presets;
        std::optional<std::string> error;
    };
    std::optional<PresetRead> preset_read;
};

// Runs on any thread. Every request stays within the options' time-outs and ends at once when
// their cancel flag is set.
SetupResult run_setup(const SetupRequest& request);

// The first configuration's DefaultPTZSpeed. Throws when there is none.
onvif::PtzSpeed velocity_template(onvif::Session& ptz);

}  // namespace kavrel::ptz
