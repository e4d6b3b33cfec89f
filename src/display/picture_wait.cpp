/*
 * Turns a running picture count and the time into a wait state: connected() sets the baseline, and
 * check() compares the count with it and with the previous look.
 */
#include "display/picture_wait.h"

namespace kavrel {

void PictureWaitWatch::connected(std::uint64_t pictures, Clock::time_point now) {
    streaming_ = true;
    stopped_short_ = false;
    pictures_at_connect_ = pictures;
    pictures_seen_ = pictures;
    seen_at_ = now;
}

void PictureWaitWatch::disconnected() {
    streaming_ = false;
    stopped_short_ = false;
}

void PictureWaitWatch::stopped_short() { stopped_short_ = true; }

PictureWait PictureWaitWatch::check(std::uint64_t pictures, bool has_picture, Clock::time_point now) {
    if (stopped_short_) return PictureWait::NotConnected;
    if (!streaming_) return has_picture ? PictureWait::None : PictureWait::NotConnected;
    // The count moved since the last look: a picture came about now.
    if (pictures != pictures_seen_) {
        pictures_seen_ = pictures;
        seen_at_ = now;
    }
    // Tested before the time limit, so a first picture still missing after 10 s reads as
    // Connecting, not Reconnecting.
    if (pictures == pictures_at_connect_) return PictureWait::Connecting;
    return now - seen_at_ > kPictureLoss ? PictureWait::Reconnecting : PictureWait::None;
}

}  // namespace kavrel
