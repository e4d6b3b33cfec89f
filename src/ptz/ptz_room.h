// The PTZ's state beside CameraApp: the session opened at connect and what its set-up learnt,
// the pad's and the speed slider's widgets, the keyboard pad, and one lane per session.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "onvif/types.h"

class QFrame;
class QLabel;
class QPushButton;
class QSlider;

namespace kavrel {

class PtzKeys;
namespace onvif {
class Session;
struct TransportOptions;
}
namespace ptz {
class SessionLane;
class SessionLanes;
}

struct PtzRoom {
    // A continuous move as the camera is asked for it.
    struct MoveRequest {
        std::string profile_token;
        onvif::PtzSpeed velocity;
    };

    // Each field is written only by the set-up of the families that use it, and stays as it
    // was when another family connects. Sessions are shared, so a field keeps the camera it
    // was made for after `onvif_cam` moves on.
    std::shared_ptr<onvif::Session> onvif_cam;
    std::shared_ptr<onvif::Session> media_service;
    std::shared_ptr<onvif::Session> ptz;          // ICSEE/XMeye, Camhi; cleared at disconnect
    std::shared_ptr<onvif::Session> ptz_service;  // Videolink, Setoong
    std::optional<std::string> media_profile_token;
    std::optional<onvif::Profile> media_profile;
    std::optional<MoveRequest> request;   // ICSEE/XMeye (prepared), Videolink/Setoong (per event)
    std::optional<MoveRequest> requestc;  // Camhi
    // Connection settings of every camera session opened from now on (set by tests).
    std::shared_ptr<onvif::TransportOptions> onvif_options;

    QFrame* ptz_control_frame = nullptr;
    QPushButton* ptz_up_button = nullptr;
    QPushButton* ptz_down_button = nullptr;
    QPushButton* ptz_left_button = nullptr;
    QPushButton* ptz_right_button = nullptr;
    QPushButton* zoom_in_button = nullptr;
    QPushButton* zoom_out_button = nullptr;
    QFrame* ptz_speed_frame = nullptr;
    QLabel* ptz_speed_label = nullptr;
    QSlider* ptz_speed_slider = nullptr;
    PtzKeys* ptz_keys = nullptr;

    // One lane per session in use: a session's requests in order, off the UI thread.
    std::shared_ptr<ptz::SessionLanes> ptz_lanes;
    ptz::SessionLane& ptz_lane(const std::shared_ptr<onvif::Session>& session);
    // Closing the window: queued Stops get a moment, then every lane is cut off.
    void end_ptz_lanes();
};

}  // namespace kavrel
