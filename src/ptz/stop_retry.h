// A Stop that does not reach the camera leaves it moving: the most common complaint
// about PTZ controllers. So a failed Stop is sent again, on a fresh connection with short
// time-outs, a few times within about two seconds.
#pragma once

#include <chrono>
#include <string>

#include "onvif/types.h"

namespace kavrel::onvif {
class Session;
}

namespace kavrel::ptz {

struct StopRetryPolicy {
    int retries = 3;
    std::chrono::milliseconds budget{2000};       // for all retries together, after the first failure
    std::chrono::milliseconds pause{100};         // before each retry
    std::chrono::milliseconds connect_timeout{500};
    std::chrono::milliseconds total_timeout{600};
};

// Sends Stop; on failure retries as the policy says. Throws the last failure only when
// every try failed. The session's own options are as before afterwards.
void stop_with_retries(onvif::Session& session, const std::string& profile_token, const onvif::StopAxes& axes,
                       const StopRetryPolicy& policy = {});

}  // namespace kavrel::ptz
