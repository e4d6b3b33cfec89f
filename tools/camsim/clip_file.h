// The pre-encoded clip on disk: H.264 access units (Annex-B), each with the frame number
// burned into it and a key-frame flag, behind a small header.
//
//   header  "CAMSIMH264CLIP1\n", then little-endian u32: width, height, fps, keyint, unit count
//   unit    u32 frame number, u32 flags (bit 0: key frame), u32 byte count, the bytes
//           (unit i carries frame number i: the clip's frames are numbered from 0)
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

struct ClipInfo {
    int width = 0;
    int height = 0;
    int fps = 0;
    int keyint = 0;
    bool operator==(const ClipInfo&) const = default;
};

struct AccessUnit {
    uint32_t frame_number = 0;
    bool key_frame = false;
    std::vector<uint8_t> bytes;
};

struct Clip {
    ClipInfo info;
    std::vector<AccessUnit> units;
};

// Writes to PATH.partial and renames it to PATH on finish(), so an interrupted encode never
// leaves a file that looks complete.
class ClipWriter {
public:
    ClipWriter(std::string path, const ClipInfo& info);
    ~ClipWriter();
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    bool ok() const { return static_cast<bool>(out_); }
    void append(const AccessUnit& unit);
    // false (and the reason in *error) when writing or renaming failed.
    bool finish(std::string* error);

private:
    std::string path_;
    std::string partial_;
    std::ofstream out_;
    uint32_t count_ = 0;
    bool finished_ = false;
};

// nullopt (and the reason in *error) for a missing, foreign, truncated or empty file, or one
// whose units are not numbered 0, 1, 2, ...
std::optional<Clip> read_clip(const std::string& path, std::string* error);

}  // namespace camsim
