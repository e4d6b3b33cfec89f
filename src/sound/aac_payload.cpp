/*
 * Walks the payload with two cursors, one counting bits through the headers and one counting bytes
 * through the units. The returned spans point into the caller's buffer, so they last only as long
 * as it does.
 */
#include "sound/aac_payload.h"

namespace kavrel::sound {

std::vector<std::span<const std::uint8_t>> split_aac_units(std::span<const std::uint8_t> payload, int size_length,
                                                           int index_length, int index_delta_length) {
    std::vector<std::span<const std::uint8_t>> units;
    if (payload.size() < 2 || size_length < 1 || size_length > 16) return units;
    const std::size_t header_bits = std::size_t(payload[0]) << 8 | payload[1];
    // Rounded up to whole bytes, since the units start on a byte boundary: 16 header bits take 2
    // bytes, 20 take 3.
    const std::size_t header_bytes = (header_bits + 7) / 8;
    if (2 + header_bytes > payload.size()) return units;
    const auto bits_at = [&](std::size_t bit, int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i, ++bit)
            value = value << 1 | ((payload[2 + bit / 8] >> (7 - bit % 8)) & 1);
        return value;
    };
    std::size_t bit = 0;
    std::size_t data = 2 + header_bytes;
    for (bool first = true; units.size() < kMaxAacUnits; first = false) {
        const int index_bits = first ? index_length : index_delta_length;
        // Keeps bits_at inside the header bytes checked above.
        if (bit + size_length + index_bits > header_bits) break;
        const std::size_t size = bits_at(bit, size_length);
        bit += size_length + index_bits;
        // A unit's start depends on every size before it, so the first bad size ends the walk.
        if (size == 0 || data + size > payload.size()) break;
        units.push_back(payload.subspan(data, size));
        data += size;
    }
    return units;
}

}  // namespace kavrel::sound
