/*
 * Works on names, paths and write times handed in by the caller, without touching the disk itself.
 */
#include "media/segments.h"

namespace kavrel::media {

bool is_segment_name(std::string_view name) {
    constexpr std::string_view head = "live_recording_", tail = ".mkv";
    // The part between may be empty: "live_recording_.mkv", exactly 19 characters, passes.
    return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

std::optional<std::string> newest_segment(const std::vector<SegmentFile>& segments) {
    const SegmentFile* best = nullptr;
    for (const SegmentFile& s : segments)
        if (!best || s.written_ns > best->written_ns || (s.written_ns == best->written_ns && s.path > best->path))
            best = &s;
    if (!best) return std::nullopt;
    return best->path;
}

std::string mp4_path_for(const std::string& segment_path) {
    const std::size_t name_start = segment_path.rfind('/') == std::string::npos ? 0 : segment_path.rfind('/') + 1;
    // Leading dots belong to the name ("/a/.mkv" has no extension).
    std::size_t stem_start = name_start;
    while (stem_start < segment_path.size() && segment_path[stem_start] == '.') ++stem_start;
    const std::size_t dot = segment_path.rfind('.');
    // A last dot before the stem is no extension: in "/a/rec.old/clip" it sits at 6 and the stem
    // starts at 11, so ".mp4" is appended.
    if (dot == std::string::npos || dot < stem_start) return segment_path + ".mp4";
    return segment_path.substr(0, dot) + ".mp4";
}

}  // namespace kavrel::media
