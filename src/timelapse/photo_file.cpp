#include "timelapse/photo_file.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera/frame.h"

namespace kavrel::timelapse {

bool write_photo(const Frame& frame, const std::string& path) {
    try {
        return cv::imwrite(path, frame.bgr());
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace kavrel::timelapse
