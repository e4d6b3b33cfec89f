// Writing timelapse photos: the frame's 1920x1080 blue-green-red bytes go to OpenCV's JPEG
// encoder unchanged, with its default settings, into a file that no other photo had.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kavrel {
class Frame;
}

namespace kavrel::timelapse {

// Writes the frame as a new photo in `folder`: "<stem>.jpg" when that name is free, else the
// first free of "<stem>_01.jpg" ... "<stem>_99.jpg", so that name order stays time order
// within a second. Each name is created exclusively, so an existing file (an earlier photo
// of the same second, the hour that repeats when summer time ends, another program's) is
// never replaced. `also_taken` refuses names that are free in the folder but used elsewhere
// (a photo already sent to the FTP server and removed here). The path written, or nothing
// when no photo could be written (folder missing or not writable, every name taken).
std::optional<std::string> write_new_photo(const Frame& frame, const std::string& folder, const std::string& stem,
                                           const std::function<bool(const std::string& name)>& also_taken = {});

// The names a run of photos has used under its latest stem, so that a photo sent to the
// server and removed here is not followed by another of the same name. Forgets older stems.
class RecentNames {
public:
    void add(const std::string& stem, const std::string& name);
    bool contains(const std::string& name) const { return names_.count(name) > 0; }

private:
    std::string stem_;
    std::set<std::string> names_;
};

}  // namespace kavrel::timelapse
