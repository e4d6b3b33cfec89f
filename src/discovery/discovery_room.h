// The camera search's state beside CameraApp: the discovery queue and what the probes read,
// the found-cameras window, the scan button, the network query and the discovery poll.
#pragma once

#include <QPointer>

#include <memory>
#include <string>

#include "discovery/network_interface.h"

class QPushButton;
class QTextEdit;
class QTimer;
class QWidget;

namespace kavrel {

namespace discovery {
class DiscoveryShared;
class WsDiscoverySearches;
}

struct DiscoveryRoom {
    // The discovery queue and what the probes read; probe threads hold it too, so it outlives
    // the window while they run.
    std::shared_ptr<discovery::DiscoveryShared> shared;
    // The WS-Discovery searches and their workers, ended and joined at shutdown.
    std::unique_ptr<discovery::WsDiscoverySearches> ws_searches;
    bool window_set = false;  // `cameras_window`: set, or empty
    QPointer<QWidget> window;
    QPointer<QTextEdit> camera_text;
    QPushButton* scan_button = nullptr;
    discovery::NetworkQuery network;
    QTimer* discovery_poll_timer = nullptr;

    // The queue made in the window's language (with no window yet).
    void create_discovery_queue(const std::string& language);
    // Closing the window: every WS-Discovery search ends at once (the sweep's probes run out).
    void end_ws_discovery();
    // Probes from now on make their labels in the new language.
    void discovery_language_changed(const std::string& language);
};

}  // namespace kavrel
