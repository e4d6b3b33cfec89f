// The photo folders that have a movie being made. Two runs in one folder share its list.txt
// and timelapse.mp4: the second would remove the movie the first's ffmpeg is still writing and
// start its own under that name. So a folder is held by one run at a time. Folders are
// compared by their canonical paths ("/a/b", "/a/b/", "/a/./b" and a link to it are one).
// Safe to use from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace kavrel::media {

class MovieFolders {
public:
    // The one table of this program's movie runs.
    static MovieFolders& shared();

    // Holds `folder` for `run` unless another run holds it; false then. Touches the file
    // system (to resolve the path), so it is for the preparing thread.
    bool hold(const void* run, const std::string& folder);
    // Lets go of what `run` holds, if anything.
    void release(const void* run);

private:
    std::mutex mutex_;
    std::map<const void*, std::string> held_;  // run -> canonical folder
};

}  // namespace kavrel::media
