/*
 * Stores an encoded clip on disk and loads it again, checking its structure on the way in. The
 * writer puts a header with a unit count of zero into the partial file, appends the units one
 * after the other, then goes back to fill in the count and renames the file. The reader walks the
 * same layout in the same order and gives up at the first thing that does not fit, so a caller
 * gets a whole clip or none. Both sides build their integers byte by byte, which keeps the format
 * independent of the host's byte order.
 */
#include "clip_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace camsim {
namespace {

constexpr char kMagic[] = "CAMSIMH264CLIP1\n";
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
// The count is the fifth header word: 16 bytes of magic and four u32 values come first, so it sits
// at byte 32. finish() seeks here, so a field added before the count has to be added to this sum
// too.
constexpr size_t kCountOffset = kMagicSize + 4 * 4;
// Far above any real access unit; guards against reading garbage as a size.
constexpr uint32_t kMaxUnitBytes = 64u << 20;

void put_u32(std::ostream& out, uint32_t v) {
    const std::array<char, 4> b = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                                   static_cast<char>(v >> 24)};
    out.write(b.data(), 4);
}

bool get_u32(std::istream& in, uint32_t& v) {
    std::array<unsigned char, 4> b{};
    if (!in.read(reinterpret_cast<char*>(b.data()), 4)) return false;
    // The top byte is widened to unsigned first: as an int, a value of 0x80 or more shifted by 24
    // would run into the sign bit.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

std::optional<Clip> fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

ClipWriter::ClipWriter(std::string path, const ClipInfo& info)
    : path_(std::move(path)), partial_(path_ + ".partial"), out_(partial_, std::ios::binary | std::ios::trunc) {
    out_.write(kMagic, kMagicSize);
    put_u32(out_, static_cast<uint32_t>(info.width));
    put_u32(out_, static_cast<uint32_t>(info.height));
    put_u32(out_, static_cast<uint32_t>(info.fps));
    put_u32(out_, static_cast<uint32_t>(info.keyint));
    put_u32(out_, 0);  // unit count, written by finish()
}

ClipWriter::~ClipWriter() {
    // This also covers a finish() that returned false. A file already at path_ is left as it was.
    if (!finished_) {
        out_.close();
        std::remove(partial_.c_str());
    }
}

// Write errors are not reported here; they stick to the stream until ok() or finish() looks at it.
void ClipWriter::append(const AccessUnit& unit) {
    put_u32(out_, unit.frame_number);
    put_u32(out_, unit.key_frame ? 1u : 0u);
    put_u32(out_, static_cast<uint32_t>(unit.bytes.size()));
    out_.write(reinterpret_cast<const char*>(unit.bytes.data()), static_cast<std::streamsize>(unit.bytes.size()));
    ++count_;
}

bool ClipWriter::finish(std::string* error) {
    out_.seekp(static_cast<std::streamoff>(kCountOffset));
    put_u32(out_, count_);
    out_.close();
    // Tested after close(), since that flushes the last buffered bytes and a full disk may show up
    // only there. An error from an earlier append() is still set at this point as well.
    if (!out_) {
        if (error) *error = "cannot write " + partial_;
        return false;
    }
    if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
        if (error) *error = "cannot rename " + partial_ + " to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    finished_ = true;
    return true;
}

std::optional<Clip> read_clip(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    std::array<char, kMagicSize> magic{};
    if (!in.read(magic.data(), kMagicSize) || std::memcmp(magic.data(), kMagic, kMagicSize) != 0)
        return fail(error, path + " is not a camsim clip");
    uint32_t w, h, fps, keyint, count;
    if (!get_u32(in, w) || !get_u32(in, h) || !get_u32(in, fps) || !get_u32(in, keyint) || !get_u32(in, count))
        return fail(error, path + ": header cut short");
    // Both front() below and the wrap-around in ClipFrames need at least one unit.
    if (count == 0) return fail(error, path + " holds no frames");
    Clip clip;
    clip.info = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(fps), static_cast<int>(keyint)};
    clip.units.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        AccessUnit unit;
        uint32_t flags, size;
        if (!get_u32(in, unit.frame_number) || !get_u32(in, flags) || !get_u32(in, size) || size > kMaxUnitBytes)
            return fail(error, path + ": unit " + std::to_string(i) + " cut short");
        // Frame i carries number i; anything else is a broken index and would corrupt a send log.
        if (unit.frame_number != i)
            return fail(error, path + ": unit " + std::to_string(i) + " is numbered " +
                                   std::to_string(unit.frame_number) + "; delete the file to encode a new clip");
        unit.key_frame = flags & 1u;
        unit.bytes.resize(size);
        if (!in.read(reinterpret_cast<char*>(unit.bytes.data()), size))
            return fail(error, path + ": unit " + std::to_string(i) + " cut short");
        clip.units.push_back(std::move(unit));
    }
    // A decoder can only begin at a key frame, and playback begins at unit 0. It also means that a
    // search for a key frame in the loop finds one.
    if (!clip.units.front().key_frame) return fail(error, path + " does not start with a key frame");
    return clip;
}

}  // namespace camsim
