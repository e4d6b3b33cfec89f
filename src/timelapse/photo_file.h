// Writing one timelapse photo: the frame's 1920x1080 blue-green-red bytes go to OpenCV's
// JPEG writer unchanged, with its default settings.
#pragma once

#include <string>

namespace kavrel {
class Frame;
}

namespace kavrel::timelapse {

// True when the file was written; a folder that is missing or not writable gives false,
// never an exception.
bool write_photo(const Frame& frame, const std::string& path);

}  // namespace kavrel::timelapse
