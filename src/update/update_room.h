// The update check's state beside CameraApp: the download's limits, the version the operator
// agreed to, and whether its installer has started.
#pragma once

#include <QString>

#include <chrono>

namespace kavrel {

struct UpdateRoom {
    std::chrono::milliseconds download_stall_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds download_total_timeout{std::chrono::minutes(30)};
    // The version the operator agreed to download: the only one whose installer may start.
    QString offered_version;
    bool installer_started = false;
};

}  // namespace kavrel
