// CameraApp's point and steer: the one place that makes it and tells it where the PTZ session
// is. It reads the session's fields at each gesture (the family selected then, as the pad
// does) and sends through the session's lane, so its moves and Stops keep their order with
// the pad's.
#include "app/camera_app.h"

#include <QLineEdit>

#include "ptz/pad_rules.h"
#include "ptz/session_lane.h"
#include "steer/point_steer.h"

namespace kavrel {

void CameraApp::create_point_steer() {
    const auto camera = [this]() -> std::optional<steer::PointSteer::Camera> {
        const std::string family = camera_var().toStdString();
        const auto style = ptz::pad_style(family);
        if (!style) return std::nullopt;
        steer::PointSteer::Camera c;
        if (*style == ptz::PadStyle::PreparedRequest) {
            const std::optional<MoveRequest>& request = family == "Camhi" ? requestc_ : request_;
            if (!ptz_ || !media_profile_token_ || !request) return std::nullopt;
            c.session = ptz_;
            c.profile_token = *media_profile_token_;
            c.velocity_template = request->velocity;
            c.stop_axes = {.pan_tilt = true, .zoom = true};
        } else {
            if (!ptz_service_ || !media_profile_) return std::nullopt;
            c.session = ptz_service_;
            c.profile_token = media_profile_->token;
            if (request_) c.velocity_template = request_->velocity;
        }
        // ICSEE/XMeye's pad pans with the opposite sign: the picture will tell if it is right.
        c.pan_sign = family == "ICSEE/XMeye" ? -1 : 1;
        const std::string address = ip_entry_->text().toStdString();
        if (const KeptCamera* kept = find_kept(kept_cameras_, address); kept && kept->family == family)
            c.remembered_as = family + " " + address;
        return c;
    };
    const auto push = [this](const std::shared_ptr<onvif::Session>& session, ptz::SessionLane::Kind kind,
                             ptz::SessionLane::Task task) { ptz_lane(session).push(kind, std::move(task)); };
    point_steer_ = new steer::PointSteer(camera, push, this);
}

}  // namespace kavrel
