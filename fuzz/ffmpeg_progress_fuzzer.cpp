// Any bytes as ffmpeg's output during a movie: cut into lines in chunks of any size, each
// line read for its progress and its count of pictures read. The percentage must stay
// within 0..100; a count needs a "frame=" in the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/line_splitter.h"
#include "media/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first bytes choose the chunk size and the movie's photo count and rate.
    const std::size_t chunk = 1 + data[0] % 64;
    const int photos = 1 + data[1] * 7;
    const int fps = 1 + data[2] % 60;
    const std::string_view output(reinterpret_cast<const char*>(data + 3), size - 3);
    kavrel::media::LineSplitter splitter;
    auto check = [&](std::string_view line) {
        if (line.size() > kavrel::media::LineSplitter::kMaxLine) std::abort();
        if (const auto percent = kavrel::media::progress_from_line(line, photos, fps))
            if (*percent < 0 || *percent > 100) std::abort();
        if (kavrel::media::pictures_read(line) && line.find("frame=") == std::string_view::npos) std::abort();
    };
    for (std::size_t at = 0; at < output.size(); at += chunk)
        for (const auto& line : splitter.push(output.substr(at, chunk))) check(line);
    check(splitter.finish());
    return 0;
}
