// The settings of the camera's optics and motors (field of view, axis speeds, motor delays)
// and of RelativeMove: their "key=value" form, beside the other settings (settings.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace camsim::onvif {

// Nothing when `key` is none of these; else the error text (empty on success).
std::optional<std::string> apply_motor_setting(Settings& settings, std::string_view key, std::string_view value);

// Their "key=value" lines.
std::string describe_motor(const Settings& settings);

}  // namespace camsim::onvif
