#include "timelapse/photo_file.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "video/frame.h"
#include "timelapse/timelapse_rules.h"

namespace kavrel::timelapse {
namespace {

// Creates `path` only if no file of that name exists ("x": fails with EEXIST otherwise).
std::FILE* create_exclusively(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

}  // namespace

std::optional<std::string> write_new_photo(const Frame& frame, const std::string& folder, const std::string& stem,
                                           const std::function<bool(const std::string& name)>& also_taken) {
    std::vector<uchar> jpeg;
    try {
        if (!cv::imencode(".jpg", frame.bgr(), jpeg)) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    for (int number = 0; number <= kMaxPhotoNumber; ++number) {
        const std::string name = numbered_photo_name(stem, number);
        if (also_taken && also_taken(name)) continue;
        const std::string path = folder + "/" + name;
        errno = 0;
        std::FILE* file = create_exclusively(path);
        if (!file) {
            if (errno == EEXIST) continue;
            return std::nullopt;  // the folder is missing or not writable
        }
        const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
        const bool closed = std::fclose(file) == 0;
        if (written && closed) return path;
        // A part of a photo is no photo; the name is free again.
        std::remove(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

void RecentNames::add(const std::string& stem, const std::string& name) {
    if (stem != stem_) {
        stem_ = stem;
        names_.clear();
    }
    names_.insert(name);
}

}  // namespace kavrel::timelapse
