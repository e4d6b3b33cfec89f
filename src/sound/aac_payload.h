// AAC access units out of an RTP payload in RFC 3640's high-bit-rate mode: a 16-bit length (in
// bits) of the AU headers, the headers (each a size and an index of the set bit widths), then
// the units one after another. Units whose header or bytes are cut off are left out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kavrel::sound {

// At most this many units a packet: a real one holds a few.
inline constexpr std::size_t kMaxAacUnits = 64;

std::vector<std::span<const std::uint8_t>> split_aac_units(std::span<const std::uint8_t> payload, int size_length,
                                                           int index_length, int index_delta_length);

}  // namespace kavrel::sound
