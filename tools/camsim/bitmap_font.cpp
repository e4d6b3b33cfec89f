/*
 * Draws short labels straight into a pixel buffer from a built-in table of 5x7 glyphs. Each
 * character is looked up in the table, its set bits are blown up to squares of scale x scale, and
 * each square is clipped to the picture before it is filled. Measuring and drawing share the same
 * advance per character, so a width computed first fits the text drawn afterwards. Nothing is
 * allocated and no state is kept between calls.
 */
#include "bitmap_font.h"

#include <algorithm>
#include <array>

namespace camsim {
namespace {

using Glyph = std::array<uint8_t, kGlyphHeight>;  // one row a byte, bit 4 = leftmost column

// Pairs a character with its seven rows, top row first.
struct GlyphEntry {
    char c;
    Glyph rows;
};

// Digits, capitals and four punctuation marks. Lower-case letters and the space have no entry, so
// callers wanting visible letters must pass capitals. Only the low five bits of a row are drawn:
// 0b10001 sets the leftmost and rightmost columns.
constexpr GlyphEntry kGlyphs[] = {
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
    {'+', {0b00000, 0b00100, 0b00100, 0b11111, 0b00100, 0b00100, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
};

// A linear search, which is enough for a table this short. The pointer refers to static data and
// stays valid; null means the font lacks the character.
const Glyph* find_glyph(char c) {
    for (const auto& g : kGlyphs)
        if (g.c == c) return &g.rows;
    return nullptr;
}

}  // namespace

// The gap after the last character is not counted: two characters at scale 2 are (2 * 6 - 1) * 2 =
// 22 pixels wide.
int text_width(std::string_view text, int scale) {
    // Without this an empty text would come out as minus one column.
    if (text.empty()) return 0;
    return (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

// Paints only the set bits and leaves the background as it was. `stride` is the distance between
// rows in bytes and may exceed width * channels.
void draw_text(uint8_t* px, int width, int height, size_t stride, int channels, int x, int y, int scale,
               std::string_view text, const uint8_t* color) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = find_glyph(text[i]);
        // The position is computed from the index and not carried along, so a skipped character
        // still leaves its full cell empty.
        if (!glyph) continue;
        const int gx = x + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                // 0x10 is bit 4, the leftmost column; shifting it right by col reaches bit 0 at
                // column 4.
                if (!((*glyph)[row] & (0x10 >> col))) continue;
                // Clips one square. With gx = -4 and scale 3, column 1 would span -1 to 2 and is
                // cut to 0 to 2. A square wholly outside gets a start at or past its end, so the
                // loops below do not run.
                const int x0 = std::max(0, gx + col * scale), x1 = std::min(width, gx + (col + 1) * scale);
                const int y0 = std::max(0, y + row * scale), y1 = std::min(height, y + (row + 1) * scale);
                for (int py = y0; py < y1; ++py) {
                    uint8_t* p = px + static_cast<size_t>(py) * stride + static_cast<size_t>(x0) * channels;
                    for (int px_ = x0; px_ < x1; ++px_, p += channels)
                        for (int c = 0; c < channels; ++c) p[c] = color[c];
                }
            }
        }
    }
}

}  // namespace camsim
