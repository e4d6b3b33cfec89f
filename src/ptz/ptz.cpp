// CameraApp's PTZ: the session opened at connect, and the pad that moves the camera while
// a button is held. A pad event reads the widgets and decides the request here, on the UI
// thread; the request goes to the camera through the session's lane (ptz/session_lane.h), so
// the window never waits for it and the camera gets moves and Stops in the order pressed.
#include "app/camera_app.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "camera/families.h"
#include "camera/live_view_room.h"
#include "onvif/session.h"
#include "ptz/pad_rules.h"
#include "ptz/ptz_keys.h"
#include "ptz/ptz_room.h"
#include "ptz/ptz_setup.h"
#include "ptz/session_lane.h"
#include "ptz/stop_retry.h"

namespace kavrel {
namespace {

using MoveRequest = PtzRoom::MoveRequest;

void print_failure(const std::exception& e) {
    std::printf("Błąd PTZ: %s\n", e.what());
    std::fflush(stdout);
}

// On a lane: a request cut off because the window closed is no failure to tell.
void print_failure(const onvif::Session& session, const std::exception& e) {
    const auto& cancel = session.options().cancel;
    if (cancel && cancel->load()) return;
    print_failure(e);
}

}  // namespace

void CameraApp::create_ptz_widgets() {
    PtzRoom& room = *ptz_;
    room.ptz_control_frame = new QFrame(master_);
    room.ptz_control_frame->setObjectName("ptz_control_frame");
    room.ptz_control_frame->setStyleSheet("QFrame#ptz_control_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* pad = new QGridLayout(room.ptz_control_frame);

    QFont arrow_font("Helvetica", 12, QFont::Bold);
    const auto make_button = [&](QPushButton*& button, const char* name, const QString& text, const char* style,
                                 const std::string& press, const std::string& release) {
        button = new QPushButton(text, room.ptz_control_frame);
        button->setObjectName(name);
        button->setStyleSheet(style);
        // Only the mouse moves the camera: no keyboard activation, no click command.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::pressed, this, [this, press] { control_ptz_continuous(press, "start"); });
        connect(button, &QPushButton::released, this, [this, release] { control_ptz_continuous(release, "stop"); });
    };
    const char* arrow_style = "QPushButton { background: #0051ff; color: white; padding: 4px 10px; }";
    const char* zoom_style = "QPushButton { background: #ffa008; color: black; padding: 2px 6px; }";
    make_button(room.ptz_up_button, "ptz_up_button", "▲", arrow_style, "up", "up");
    make_button(room.ptz_down_button, "ptz_down_button", "▼", arrow_style, "down", "down");
    make_button(room.ptz_left_button, "ptz_left_button", "◄", arrow_style, "left", "left");
    make_button(room.ptz_right_button, "ptz_right_button", "►", arrow_style, "right", "right");
    make_button(room.zoom_in_button, "zoom_in_button", "Przybliż +", zoom_style, "zoom_in", "zoom");
    make_button(room.zoom_out_button, "zoom_out_button", "Oddal -", zoom_style, "zoom_out", "zoom");
    for (QPushButton* arrow : {room.ptz_up_button, room.ptz_down_button, room.ptz_left_button, room.ptz_right_button})
        arrow->setFont(arrow_font);
    const int zoom_width = room.zoom_in_button->fontMetrics().horizontalAdvance('0') * 10 + 12;
    room.zoom_in_button->setMinimumWidth(zoom_width);
    room.zoom_out_button->setMinimumWidth(zoom_width);

    // ▲ above, ◄ and ► at the sides, ▼ below; the zoom buttons in a column beside the cross.
    (void)pad;
    for (QPushButton* button : {room.ptz_up_button, room.zoom_in_button, room.ptz_left_button, room.ptz_right_button,
                                room.zoom_out_button, room.ptz_down_button})
        place(button);
    place(room.ptz_control_frame);

    // The keyboard steers as the pad does while the picture or the pad has focus.
    room.ptz_keys = new PtzKeys([this](const std::string& direction,
                                       const std::string& action) { control_ptz_continuous(direction, action); },
                                this);
    room.ptz_keys->watch(live_->video_label);
    room.ptz_keys->watch(room.ptz_control_frame);

    room.ptz_speed_frame = new QFrame(master_);
    room.ptz_speed_frame->setObjectName("ptz_speed_frame");
    room.ptz_speed_frame->setStyleSheet("QFrame#ptz_speed_frame { background: #F0F0F0; border: 1px solid black; }");
    auto* speed = new QGridLayout(room.ptz_speed_frame);
    room.ptz_speed_label = new QLabel("Prędkość PTZ:", room.ptz_speed_frame);
    room.ptz_speed_label->setObjectName("ptz_speed_label");
    room.ptz_speed_slider = new QSlider(Qt::Horizontal, room.ptz_speed_frame);
    room.ptz_speed_slider->setObjectName("ptz_speed_slider");
    // Hundredths: 0.1 to 1, starting at 0.5.
    room.ptz_speed_slider->setRange(10, 100);
    room.ptz_speed_slider->setValue(50);
    (void)speed;
    place(room.ptz_speed_label);
    place(room.ptz_speed_slider);
    place(room.ptz_speed_frame);
}

void CameraApp::init_onvif(const std::string& ip, const std::string& password, const std::string& camera_type) {
    const CameraFamily* family = find_family(camera_type);
    const auto style = ptz::pad_style(camera_type);
    if (!family || !style) return;
    const ptz::SetupResult result =
        ptz::run_setup({.ip = ip,
                        .port = family->port,
                        .password = password,
                        .style = *style,
                        .family = camera_type,
                        .options = ptz_->onvif_options ? *ptz_->onvif_options : onvif::SessionOptions{},
                        .read_presets = false});
    apply_ptz_setup(camera_type, result);
    if (result.error) throw std::runtime_error(*result.error);
}

// Writes into the PTZ session's fields what a set-up learnt (see ptz/ptz_setup.h).
void CameraApp::apply_ptz_setup(const std::string& camera_type, const ptz::SetupResult& result) {
    PtzRoom& room = *ptz_;
    const auto style = ptz::pad_style(camera_type);
    if (!style || !result.session) return;
    // The session's own calls from now on (pad, preset read) are not the set-up's to cancel.
    onvif::SessionOptions options = result.session->options();
    options.cancel.reset();
    result.session->set_options(options);
    room.onvif_cam = result.session;
    room.media_service = room.onvif_cam;
    if (*style == ptz::PadStyle::PreparedRequest) {
        room.ptz = room.onvif_cam;
        if (!result.first_profile) return;
        room.media_profile_token = result.first_profile->token;
        std::optional<MoveRequest>& request = camera_type == "Camhi" ? room.requestc : room.request;
        request = MoveRequest{*room.media_profile_token, result.velocity.value_or(onvif::PtzSpeed{})};
    } else {
        if (!result.first_profile) return;
        room.media_profile = *result.first_profile;
        room.ptz_service = room.onvif_cam;
        room.request = MoveRequest{room.media_profile->token, result.velocity.value_or(onvif::PtzSpeed{})};
    }
}

void CameraApp::control_ptz_continuous(const std::string& direction_text, const std::string& action) {
    PtzRoom& room = *ptz_;
    try {
        const double speed = ptz::speed_from_slider(room.ptz_speed_slider->value());
        const std::string family = camera_var().toStdString();
        const auto style = ptz::pad_style(family);
        const auto direction = ptz::parse_direction(direction_text);
        if (!style || !direction) return;
        const bool start = action == "start";

        if (*style == ptz::PadStyle::PreparedRequest) {
            std::optional<MoveRequest>& request = family == "Camhi" ? room.requestc : room.request;
            if (!request) throw std::runtime_error("brak przygotowanego żądania ruchu dla tej kamery");
            ptz::apply_press(request->velocity, family, *direction, speed);
            if (start) {
                if (!room.ptz) throw std::runtime_error("brak usługi PTZ (kamera rozłączona)");
                room.ptz_lane(room.ptz).push(ptz::SessionLane::Kind::Move, [move = *request](onvif::Session& session) {
                    try {
                        session.continuous_move(move.profile_token, move.velocity);
                    } catch (const std::exception& e) {
                        print_failure(session, e);
                    }
                });
            } else {
                stop_ptz();
            }
            return;
        }

        // Videolink and Setoong: a new request at every event, from a fresh template, which the
        // lane asks for just before the move or the Stop.
        if (!room.media_profile || !room.ptz_service) throw std::runtime_error("brak sesji PTZ dla tej kamery");
        const auto kind = start ? ptz::SessionLane::Kind::Move : ptz::SessionLane::Kind::Stop;
        const std::string token = room.media_profile->token;
        room.ptz_lane(room.ptz_service).push(kind, [this, post = worker_jobs_->poster(), token, family,
                                                    direction = *direction, speed, start](onvif::Session& session) {
            try {
                MoveRequest built{token, ptz::velocity_template(session)};
                if (start) ptz::apply_press(built.velocity, family, direction, speed);
                // The field holds the last event's request, as when it was built on the UI thread.
                post([this, built] { ptz_->request = built; });
                if (start) session.continuous_move(built.profile_token, built.velocity);
            } catch (const std::exception& e) {
                print_failure(session, e);
            }
            // The Stop needs the token alone: a failed template read must not leave the camera moving.
            if (!start) {
                try {
                    ptz::stop_with_retries(session, token, {});
                } catch (const std::exception& e) {
                    print_failure(session, e);
                }
            }
        });
    } catch (const std::exception& e) {
        print_failure(e);
    }
}

ptz::SessionLane& PtzRoom::ptz_lane(const std::shared_ptr<onvif::Session>& session) {
    if (!ptz_lanes) ptz_lanes = std::make_shared<ptz::SessionLanes>();
    return ptz_lanes->lane(session);
}

// The keyboard pad watches the picture and the pad; a full-screen view watches itself with it too.
PtzKeys* CameraApp::ptz_keys() const { return ptz_->ptz_keys; }

int CameraApp::ptz_commands_under_way() const { return ptz_->ptz_lanes ? ptz_->ptz_lanes->pending() : 0; }

void PtzRoom::end_ptz_lanes() {
    // Stops still queued get a moment to reach an answering camera; a silent one is cut off.
    if (ptz_lanes) ptz_lanes->close(std::chrono::milliseconds(300));
}

void CameraApp::set_onvif_options(const onvif::TransportOptions& options) {
    ptz_->onvif_options = std::make_shared<onvif::TransportOptions>(options);
}

void CameraApp::stop_ptz() {
    PtzRoom& room = *ptz_;
    if (!room.media_profile_token) {
        std::printf("Błąd: brak tokena profilu media.\n");
        std::fflush(stdout);
        return;
    }
    if (!room.ptz) throw std::runtime_error("brak usługi PTZ (kamera rozłączona)");
    const std::string token = *room.media_profile_token;
    room.ptz_lane(room.ptz).push(ptz::SessionLane::Kind::Stop, [token](onvif::Session& session) {
        try {
            ptz::stop_with_retries(session, token, {.pan_tilt = true, .zoom = true});
        } catch (const std::exception& e) {
            print_failure(session, e);
        }
    });
}

}  // namespace kavrel
