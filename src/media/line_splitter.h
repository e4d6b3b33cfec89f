// Cuts a program's output into lines as it arrives in chunks. A line ends at a carriage
// return, a line feed, or a carriage return followed by a line feed, so that ffmpeg's
// progress reports, which end in a carriage return alone, are lines of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::media {

class LineSplitter {
public:
    // A line longer than this without an end is handed on in pieces of this size, so a
    // program that never ends its line cannot make the buffer grow without bound.
    static constexpr std::size_t kMaxLine = 64 * 1024;

    // The lines completed by `chunk`, without their ends.
    std::vector<std::string> push(std::string_view chunk);
    // The unfinished last line once the output has ended (empty if there is none).
    std::string finish();

private:
    std::string partial_;
    bool after_cr_ = false;  // the previous byte ended a line with a carriage return
};

}  // namespace kavrel::media
