/*
 * Sends a Stop and, if that fails, repeats it under the policy's time-outs with a fresh connection
 * per request. It blocks the calling thread through pauses and requests, and throws the last
 * attempt's exception when it gives up.
 */
#include "ptz/stop_retry.h"

#include <exception>
#include <thread>

#include "onvif/session.h"

namespace kavrel::ptz {

void stop_with_retries(onvif::Session& session, const std::string& profile_token, const onvif::StopAxes& axes,
                       const StopRetryPolicy& policy) {
    try {
        session.stop(profile_token, axes);
        return;
    } catch (const std::exception&) {
        if (policy.retries <= 0) throw;
    }
    const onvif::SessionOptions usual = session.options();
    // Puts the usual options back on success and on a throw alike. It holds references, so usual
    // must be declared first to outlive it.
    struct Restore {
        onvif::Session& session;
        const onvif::SessionOptions& options;
        ~Restore() { session.set_options(options); }
    } restore{session, usual};
    onvif::SessionOptions retry = usual;
    retry.fresh_connection_per_request = true;
    retry.connect_timeout = policy.connect_timeout;
    retry.total_timeout = policy.total_timeout;
    session.set_options(retry);

    const auto deadline = std::chrono::steady_clock::now() + policy.budget;
    for (int attempt = 1;; ++attempt) {
        std::this_thread::sleep_for(policy.pause);
        try {
            session.stop(profile_token, axes);
            return;
        } catch (const std::exception&) {
            // The pause is counted in advance, so no further wait begins that would reach the
            // deadline.
            if (attempt >= policy.retries || std::chrono::steady_clock::now() + policy.pause >= deadline) throw;
        }
    }
}

}  // namespace kavrel::ptz
