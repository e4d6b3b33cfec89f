// The recording's segment files: which names are segments, which one is the newest, and
// the name of its MP4 copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::media {

// The name ffmpeg gives the segments (its segment muxer fills in the number).
inline constexpr const char* kSegmentPattern = "live_recording_%03d.mkv";

// Whether a file name matches "live_recording_*.mkv" (case-sensitive).
bool is_segment_name(std::string_view name);

struct SegmentFile {
    std::string path;
    std::int64_t written_ns = 0;  // when the file was last written to
};

// The segment written last, i.e. the one being written while ffmpeg runs; among equal times
// the greater path (the higher number). Nothing for an empty list.
// Not by creation time: ffmpeg rewrites an existing segment of an older recording in place
// (truncating it), which keeps that file's creation time, so a new recording's segment 000
// would count as older than the older recording's leftover 005.
std::optional<std::string> newest_segment(const std::vector<SegmentFile>& segments);

// The path with the extension of its last component replaced by ".mp4"; the folders'
// names stay as they are, even one called "rec.mkv.old".
std::string mp4_path_for(const std::string& segment_path);

}  // namespace kavrel::media
