// A failure inside a UI action ends that action where it occurs: it is reported on the
// console, nothing is rolled back, and the application goes on.
#pragma once

#include <cstdio>
#include <exception>

namespace kavrel {

template <typename Fn>
void run_guarded(const char* action, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::printf("Wyjątek w akcji %s: %s\n", action, e.what());
        std::fflush(stdout);
    } catch (...) {
        std::printf("Wyjątek w akcji %s\n", action);
        std::fflush(stdout);
    }
}

}  // namespace kavrel
