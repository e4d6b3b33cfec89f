// CameraApp's extra rooms: capabilities beyond the named ones (motion, steering to a point,
// sound), each a class of its own in a folder of its own that owns its state and widgets. This
// is the one place where CameraApp makes them and wires them to the other rooms, through a few
// calls and Qt signals each; docs/ARCHITECTURE.md says how a new one joins.
#include "app/camera_app.h"

#include <QLineEdit>

#include "camera/kept_cameras_room.h"
#include "ptz/pad_rules.h"
#include "ptz/ptz_room.h"
#include "ptz/session_lane.h"
#include "steer/point_steer.h"
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "camera/live_view_room.h"
#include "display/full_screen_view.h"
#include "display/video_label.h"
#include "sound/camera_sound.h"
#include "motion/motion_watch.h"

namespace kavrel {

// Runs once the widgets exist and before the first page is shown: a room made here places its
// widgets by name (app/page_layout.cpp) and connects its signals here.
void CameraApp::wire_extra_rooms() {
    // Point and steer: the PTZ session as the pad would use it at each gesture (the family
    // selected then), its requests on the session's lane, so they keep their order with the pad's.
    const auto camera = [this]() -> std::optional<steer::PointSteer::Camera> {
        const std::string family = camera_var().toStdString();
        const auto style = ptz::pad_style(family);
        if (!style) return std::nullopt;
        const PtzRoom& room = *ptz_;
        steer::PointSteer::Camera c;
        if (*style == ptz::PadStyle::PreparedRequest) {
            const std::optional<PtzRoom::MoveRequest>& request = family == "Camhi" ? room.requestc : room.request;
            if (!room.ptz || !room.media_profile_token || !request) return std::nullopt;
            c.session = room.ptz;
            c.profile_token = *room.media_profile_token;
            c.velocity_template = request->velocity;
            c.stop_axes = {.pan_tilt = true, .zoom = true};
        } else {
            if (!room.ptz_service || !room.media_profile) return std::nullopt;
            c.session = room.ptz_service;
            c.profile_token = room.media_profile->token;
            if (room.request) c.velocity_template = room.request->velocity;
        }
        // ICSEE/XMeye's pad pans with the opposite sign: the picture will tell if it is right.
        c.pan_sign = family == "ICSEE/XMeye" ? -1 : 1;
        const std::string address = ip_entry_->text().toStdString();
        if (const KeptCamera* kept = find_kept(kept_->kept_cameras, address); kept && kept->family == family)
            c.remembered_as = family + " " + address;
        return c;
    };
    const auto push = [this](const std::shared_ptr<onvif::Session>& session, ptz::SessionLane::Kind kind,
                             ptz::SessionLane::Task task) { ptz_->ptz_lane(session).push(kind, std::move(task)); };
    point_steer_ = new steer::PointSteer(camera, push, this);
    // The camera's sound: its control follows the picture (the window's label, the full-screen
    // view) and the language; the live view reads new streams with its feed
    // (camera/live_view.cpp asks capture_settings() and says when the stream ends).
    sound_ = new CameraSound(master_, {[this]() -> QWidget* { return live_->video_label; },
                                       [this]() -> QWidget* {
                                           return full_screen_shown() ? full_screen_view()->label() : nullptr;
                                       },
                                       [this] { return language_; }});
    connect(this, &CameraApp::picture_shown, sound_, &CameraSound::picture_shown);
    // After the window's own texts have followed the selector.
    if (auto* selector = master_->findChild<QComboBox*>("language_dropdown"))
        connect(selector, &QComboBox::currentTextChanged, sound_,
                [this] { QTimer::singleShot(0, sound_, &CameraSound::retranslate); });
    // Motion: its menu on the live picture, its worker fed by the display loop (update()).
    motion_ = std::make_unique<MotionWatch>(*this);
}

// Runs when the window closes, after the tour, the timelapse and the media have ended and before
// the stream stops: a room stops its threads here, every wait bounded.
void CameraApp::end_extra_rooms() {
    if (point_steer_) point_steer_->shut_down();
    if (sound_) sound_->shut_down();
    if (motion_) motion_->shutdown();
}

}  // namespace kavrel
