// A session's lane against the simulated camera: requests go out in the order asked for, a
// newer move takes the place of a queued one but never of a Stop, and closing ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "onvif/session.h"
#include "camsim_runner.h"
#include "ptz/session_lane.h"

namespace kavrel::onvif {
namespace {

using namespace std::chrono_literals;
using ptz::SessionLane;
using testing::CamsimRunner;
using Kind = SessionLane::Kind;

camsim::onvif::Settings camera_settings() {
    camsim::onvif::Settings s;
    s.password = "secret";
    return s;
}

SessionLane::Task move(double x) {
    return [x](Session& s) { s.continuous_move("Profile_1", {Vector2D{x, 0, {}}, {}}); };
}
SessionLane::Task stop() {
    return [](Session& s) { s.stop("Profile_1", {.pan_tilt = true, .zoom = true}); };
}

bool wait_idle(const SessionLane& lane, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (lane.pending() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::string> sent_since(CamsimRunner& cam, std::size_t before) {
    const auto all = cam.requests();
    return {all.begin() + static_cast<long>(before), all.end()};
}

class Lane : public ::testing::Test {
protected:
    void open(const char* address) {
        cam = std::make_unique<CamsimRunner>(address, camera_settings());
        session = std::make_shared<Session>(cam->address(), cam->port(), "admin", "secret");
        session->get_profiles();  // the service addresses are known from here on
        before = cam->requests().size();
    }
    std::unique_ptr<CamsimRunner> cam;
    std::shared_ptr<Session> session;
    std::size_t before = 0;
};

TEST_F(Lane, RequestsGoOutInOrderAndANewerMoveTakesOnlyAQueuedMovesPlace) {
    open("127.0.14.61");
    SessionLane lane(session);
    // The camera answers late: what is asked meanwhile waits in the lane.
    cam->stall(400ms);
    lane.push(Kind::Move, move(0.1));
    std::this_thread::sleep_for(100ms);  // under way by now
    lane.push(Kind::Stop, stop());
    lane.push(Kind::Move, move(0.2));
    lane.push(Kind::Move, move(0.3));  // in place of 0.2
    lane.push(Kind::Stop, stop());
    lane.push(Kind::Other, [](Session& s) { s.get_presets("Profile_1"); });
    lane.push(Kind::Move, move(0.4));
    // Six wait (the first move among them while under way) unless the camera's pause began after
    // it had answered; the Stop is under way then.
    EXPECT_GE(lane.pending(), 5);
    ASSERT_TRUE(wait_idle(lane, 5s));
    const std::vector<std::string> expected = {
        "ContinuousMove profile=Profile_1 x=0.1 y=0 zoom=none => ok",
        "Stop profile=Profile_1 pantilt=true zoom=true => ok",
        "ContinuousMove profile=Profile_1 x=0.3 y=0 zoom=none => ok",
        "Stop profile=Profile_1 pantilt=true zoom=true => ok",
        "GetPresets profile=Profile_1 => ok",
        "ContinuousMove profile=Profile_1 x=0.4 y=0 zoom=none => ok",
    };
    EXPECT_EQ(sent_since(*cam, before), expected);
}

TEST_F(Lane, ClosingLetsQueuedStopsReachAnAnsweringCameraAndDropsQueuedMoves) {
    open("127.0.14.62");
    SessionLane lane(session);
    // Long enough that the close below comes while the first move is still under way, even on
    // a machine so loaded that this thread waits for its turn for a good part of a second.
    cam->stall(1000ms);
    lane.push(Kind::Move, move(0.1));
    std::this_thread::sleep_for(200ms);  // under way by now
    lane.push(Kind::Move, move(0.2));
    lane.push(Kind::Stop, stop());
    lane.push(Kind::Move, move(0.3));
    lane.close(3s);
    const std::vector<std::string> expected = {
        "ContinuousMove profile=Profile_1 x=0.1 y=0 zoom=none => ok",
        "Stop profile=Profile_1 pantilt=true zoom=true => ok",
    };
    EXPECT_EQ(sent_since(*cam, before), expected);
    // Closed: nothing more is taken.
    lane.push(Kind::Stop, stop());
    EXPECT_EQ(lane.pending(), 0);
}

TEST_F(Lane, ClosingCutsOffARequestTheCameraHoldsAndEndsAtOnce) {
    open("127.0.14.63");
    auto lane = std::make_unique<SessionLane>(session);
    cam->stall(1500ms);
    lane->push(Kind::Move, move(0.1));
    std::this_thread::sleep_for(100ms);
    lane->push(Kind::Stop, stop());
    const auto start = std::chrono::steady_clock::now();
    lane->close(200ms);
    lane.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
}

}  // namespace
}  // namespace kavrel::onvif
