// One diagnostic line on standard output, written at once.
#pragma once

#include <cstdio>
#include <string_view>

namespace kavrel::media {

inline void console_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kavrel::media
