/*
 * Paints a 32-bit frame number as a strip of black and white cells and reads it back from a
 * picture that may have been scaled or compressed since. Both directions share the band from
 * strip_rows(), the marker and the CRC, so a change to one of these has to suit both. The reader
 * averages the middle of each cell, takes its threshold from the marker cells, turns levels into
 * bits and accepts the number only if marker and CRC agree. No state is kept between calls.
 */
#include "frame_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace camsim {
namespace {

constexpr std::array<bool, kStripMarkerCells> kMarker = {true, false, true, true, false, false, true, false};

// Both black and white cells in the marker give the reader its own threshold, whatever the
// decoder's range conversion or the picture's brightness did to the levels.
constexpr double kMinContrast = 60.0;
// A cell closer to the threshold than this share of the contrast is not trusted.
constexpr double kAmbiguousShare = 0.2;

using Bits = std::array<bool, kStripCells>;

Bits strip_bits(uint32_t n) {
    Bits bits{};
    int i = 0;
    for (bool b : kMarker) bits[i++] = b;
    // Highest bit first: for n = 5 the number cells are 29 zeros, then 1, 0, 1.
    for (int k = kStripNumberCells - 1; k >= 0; --k) bits[i++] = (n >> k) & 1u;
    const uint16_t crc = frame_code_crc16(n);
    for (int k = kStripCrcCells - 1; k >= 0; --k) bits[i++] = (crc >> k) & 1u;
    return bits;
}

int cell_left(int cell, int width) {
    // Each edge is rounded on its own instead of adding up a rounded cell width, so errors do not
    // pile up and the last cell ends exactly at the picture's width. At width 640 a cell is 11.43
    // pixels wide and the first edges are 0, 11, 23 and 34.
    return static_cast<int>(std::lround(static_cast<double>(cell) * width / kStripCells));
}

// Mean level over the middle of a cell: the edges blur under scaling and compression.
double sample_cell(const uint8_t* px, int width, size_t stride, int channels, int cell, StripRows rows) {
    const double cell_w = static_cast<double>(width) / kStripCells;
    const double left = cell * cell_w;
    // Keeps the middle 40 percent across and about the middle half down; x1 and y1 are exclusive.
    // At 640 pixels wide, cell 1 spans 11.43 to 22.86, so columns 15 to 18 are read. A band of 36
    // rows is read from row 9 to row 26.
    int x0 = static_cast<int>(std::ceil(left + 0.3 * cell_w));
    int x1 = static_cast<int>(std::floor(left + 0.7 * cell_w));
    const int band_h = rows.end - rows.begin;
    int y0 = rows.begin + band_h / 4;
    int y1 = rows.end - band_h / 4;
    // A narrow cell may have no whole pixel in its middle part; the pixel at its centre then
    // stands for it. At width 56, cell 3 gives x0 = 4 and x1 = 3, and column 3 is read.
    if (x1 <= x0) {
        x0 = std::clamp(static_cast<int>(left + 0.5 * cell_w), 0, width - 1);
        x1 = x0 + 1;
    }
    if (y1 <= y0) {
        y0 = rows.begin + band_h / 2;
        y1 = y0 + 1;
    }
    x1 = std::min(x1, width);
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = px + static_cast<size_t>(y) * stride;
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * channels;
            const int used = std::min(channels, 3);  // alpha says nothing about the cell
            for (int c = 0; c < used; ++c) sum += p[c];
            count += used;
        }
    }
    return count ? static_cast<double>(sum) / count : 0.0;
}

}  // namespace

uint16_t frame_code_crc16(uint32_t n) {
    uint16_t crc = 0xFFFF;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Bytes are taken from the top of the number down by shifting, so the result does not
        // depend on the host's byte order. Each one enters the high byte of the register and is
        // then shifted out bit by bit.
        crc ^= static_cast<uint16_t>(((n >> shift) & 0xFFu) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

StripRows strip_rows(int height) {
    // A picture of 720 rows gets a band of 36. One of 9 rows would round to 0, so the band is kept
    // at one row; the min() below then leaves it empty if the height itself is 0.
    const int end = std::max(1, static_cast<int>(std::lround(height * kStripBandFraction)));
    return {0, std::min(end, height)};
}

void encode_frame_number(uint8_t* bgr, int width, int height, size_t stride, uint32_t n) {
    encode_frame_number(bgr, width, height, stride, 3, n);
}

void encode_frame_number(uint8_t* px, int width, int height, size_t stride, int channels, uint32_t n,
                         uint8_t black, uint8_t white) {
    if (!px || width <= 0 || height <= 0 || channels <= 0) return;
    const Bits bits = strip_bits(n);
    const StripRows rows = strip_rows(height);
    for (int cell = 0; cell < kStripCells; ++cell) {
        const int x0 = cell_left(cell, width);
        const int x1 = cell_left(cell + 1, width);
        const uint8_t level = bits[cell] ? white : black;
        for (int y = rows.begin; y < rows.end; ++y) {
            uint8_t* row = px + static_cast<size_t>(y) * stride;
            // All channels of a pixel get the same byte, which gives a grey level whatever the
            // channel order is.
            std::memset(row + static_cast<size_t>(x0) * channels, level, static_cast<size_t>(x1 - x0) * channels);
        }
    }
}

std::optional<uint32_t> decode_frame_number(const uint8_t* px, int width, int height, size_t stride,
                                            int channels) {
    // With fewer than 56 columns a cell is less than one pixel wide and neighbours could not be
    // told apart.
    if (!px || width < kStripCells || height <= 0 || (channels != 1 && channels != 3 && channels != 4))
        return std::nullopt;
    const StripRows rows = strip_rows(height);

    std::array<double, kStripCells> level{};
    for (int cell = 0; cell < kStripCells; ++cell) level[cell] = sample_cell(px, width, stride, channels, cell, rows);

    double white_sum = 0, black_sum = 0;
    int whites = 0, blacks = 0;
    for (int i = 0; i < kStripMarkerCells; ++i) {
        // The marker has four cells of each colour, so neither average below divides by zero.
        if (kMarker[i]) {
            white_sum += level[i];
            ++whites;
        } else {
            black_sum += level[i];
            ++blacks;
        }
    }
    const double white = white_sum / whites;
    const double black = black_sum / blacks;
    const double contrast = white - black;
    // An inverted strip ends here too, because its contrast is negative.
    if (contrast < kMinContrast) return std::nullopt;
    const double threshold = (white + black) / 2.0;
    const double margin = contrast * kAmbiguousShare;

    Bits bits{};
    for (int i = 0; i < kStripCells; ++i) {
        const double d = level[i] - threshold;
        // One doubtful cell voids the whole reading. With white at 220 and black at 30 the
        // threshold is 125 and the margin 38, so a level between 87 and 163 counts as doubtful.
        if (std::abs(d) < margin) return std::nullopt;
        bits[i] = d > 0;
    }
    // The averages can look right while a single marker cell is wrong, so each cell is compared as
    // well.
    for (int i = 0; i < kStripMarkerCells; ++i)
        if (bits[i] != kMarker[i]) return std::nullopt;

    uint32_t n = 0;
    for (int i = 0; i < kStripNumberCells; ++i) n = (n << 1) | (bits[kStripMarkerCells + i] ? 1u : 0u);
    uint16_t crc = 0;
    for (int i = 0; i < kStripCrcCells; ++i)
        crc = static_cast<uint16_t>((crc << 1) | (bits[kStripMarkerCells + kStripNumberCells + i] ? 1u : 0u));
    if (crc != frame_code_crc16(n)) return std::nullopt;
    return n;
}

}  // namespace camsim
