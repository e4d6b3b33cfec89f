// A 5x7 pixel font (digits, capitals, a little punctuation) for labels burned into pictures.
// Characters it lacks are drawn as blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace camsim {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;  // columns per character, gap included

// Pixels wide `text` is at `scale` (each font pixel becomes scale x scale).
int text_width(std::string_view text, int scale);

// Draws `text` with its top-left corner at (x, y) into an interleaved picture of `channels`
// bytes per pixel; `color` holds `channels` bytes. Clipped to the picture.
void draw_text(uint8_t* px, int width, int height, size_t stride, int channels, int x, int y, int scale,
               std::string_view text, const uint8_t* color);

}  // namespace camsim
