// The frame-number strip: a row of big black/white cells across the top of every frame the
// simulated camera sends, so a reader can tell which frame it is looking at after H.264,
// scaling and JPEG. Pure functions, no GStreamer, no Qt.
//
// Layout (every position is a fraction of the picture, so any scale decodes):
//   band   rows [0, height * kStripBandFraction)
//   cells  kStripCells equal columns over the full width:
//          8 start-marker cells (10110010), 32 bits of the number (MSB first),
//          16 bits of CRC-16/CCITT-FALSE over the number's 4 big-endian bytes.
//   white = bit 1, black = bit 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace camsim {

inline constexpr int kStripMarkerCells = 8;
inline constexpr int kStripNumberCells = 32;
inline constexpr int kStripCrcCells = 16;
inline constexpr int kStripCells = kStripMarkerCells + kStripNumberCells + kStripCrcCells;
inline constexpr double kStripBandFraction = 1.0 / 20.0;

// Rows [begin, end) of a picture `height` rows high that the strip covers.
struct StripRows {
    int begin;
    int end;
};
StripRows strip_rows(int height);

// Paints the strip into an interleaved 8-bit BGR picture.
void encode_frame_number(uint8_t* bgr, int width, int height, size_t stride, uint32_t n);

// Same for any interleaved layout; channels == 1 paints a luma plane. `black` and `white` let a
// video-range (16..235) plane be painted.
void encode_frame_number(uint8_t* px, int width, int height, size_t stride, int channels, uint32_t n,
                         uint8_t black = 0, uint8_t white = 255);

// Reads the number back from an interleaved picture of 1, 3 or 4 channels (channels averaged).
// nullopt when the marker is missing, the contrast is too low, a cell is ambiguous, or the CRC fails.
std::optional<uint32_t> decode_frame_number(const uint8_t* px, int width, int height, size_t stride,
                                            int channels);

uint16_t frame_code_crc16(uint32_t n);

}  // namespace camsim
