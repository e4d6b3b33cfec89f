// One camera session's requests, sent one after another on a thread of the lane's own, in
// the order they were asked for: a Stop never overtakes its move, and the UI thread never
// waits for the camera. An ONVIF session serves one thread at a time, so everything sent
// through the PTZ session (the pad's moves and Stops, the preset read) goes through its lane.
//
//   SessionLanes lanes;
//   lanes.lane(session).push(SessionLane::Kind::Move, [=](onvif::Session& s) { s.continuous_move(...); });
//   lanes.lane(session).push(SessionLane::Kind::Stop, [=](onvif::Session& s) { ... });
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace kavrel::onvif {
class Session;
}

namespace kavrel::ptz {

class SessionLane {
public:
    enum class Kind {
        Move,   // superseded by a newer move while still queued with no Stop after it
        Stop,   // never dropped
        Other,  // never dropped
    };
    // Runs on the lane's thread and reports its own failures (anything it lets through is dropped).
    using Task = std::function<void(onvif::Session&)>;

    // Takes over the session's cancel flag (set when the lane closes).
    explicit SessionLane(std::shared_ptr<onvif::Session> session);
    ~SessionLane();
    SessionLane(const SessionLane&) = delete;
    SessionLane& operator=(const SessionLane&) = delete;

    // A Move takes the place of the queued Moves that no Stop follows: the camera is to do the
    // newest, and every press keeps its Stop.
    void push(Kind kind, Task task);
    // Tasks queued or under way.
    int pending() const;
    const std::shared_ptr<onvif::Session>& session() const;
    // Ends the lane: queued moves are dropped and queued Stops get up to `drain` to reach the
    // camera; then the request under way is cut off and the thread joined within a tenth of a
    // second, or left to end on its own (it holds only the lane's shared state).
    void close(std::chrono::milliseconds drain);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The lanes of the sessions in use, one per session, made on first use. A lane whose session
// nobody else holds any more ends once it has nothing left to send.
class SessionLanes {
public:
    ~SessionLanes();
    SessionLane& lane(const std::shared_ptr<onvif::Session>& session);
    int pending() const;
    void close(std::chrono::milliseconds drain);

private:
    void prune();
    std::map<const onvif::Session*, std::unique_ptr<SessionLane>> lanes_;
    bool closed_ = false;
};

}  // namespace kavrel::ptz
