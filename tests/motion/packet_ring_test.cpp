// The pre-roll ring and the key frames it starts clips at: what it keeps, what a clip under way
// holds in it, its byte bound; and telling key units and parameter sets apart in Annex B.
#include "motion/packet_ring.h"
#include "video/packet_tap.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::motion {
namespace {

// 25 units a second, a key frame every `keyint`, `size` bytes each, from t = 0.
void fill(PacketRing& ring, int count, int keyint, std::size_t size, int from = 0) {
    const std::vector<std::uint8_t> data(size, 0xAB);
    for (int i = from; i < from + count; ++i) ring.push(data, i % keyint == 0, i / 25.0);
}

TEST(PacketRing, KeepsThePreRollBackToAKeyFrame) {
    PacketRing ring(1u << 30);
    ring.set_pre_roll(3.0);
    fill(ring, 500, 50, 1000);  // 20 s, a key frame every 2 s
    const double newest = 499 / 25.0;
    const auto first = ring.key_at_or_before(newest - 3.0);
    ASSERT_TRUE(first);
    const RingUnit* u = ring.at(*first);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->key);
    EXPECT_LE(u->time, newest - 3.0);
    // No more than the pre-roll and one key-frame distance.
    EXPECT_LE(ring.units(), static_cast<std::size_t>(3 * 25 + 50 + 1));
    EXPECT_EQ(ring.bytes(), ring.units() * 1000);
}

TEST(PacketRing, AClipUnderWayKeepsItsUnitsUntilTaken) {
    PacketRing ring(1u << 30);
    ring.set_pre_roll(1.0);
    fill(ring, 100, 25, 100);
    const std::uint64_t first = *ring.key_at_or_before(99 / 25.0 - 1.0);
    ring.pin(first);
    fill(ring, 400, 25, 100, 100);  // 16 s more
    EXPECT_NE(ring.at(first), nullptr);
    ring.unpin(first);
    EXPECT_EQ(ring.at(first), nullptr);
    EXPECT_EQ(ring.forced_drops(), 0u);
}

TEST(PacketRing, TheByteBoundHoldsEvenAgainstAPin) {
    // A flood: a camera that never sends a key frame, large units.
    PacketRing ring(100'000);
    ring.set_pre_roll(3.0);
    ring.pin(0);
    fill(ring, 1000, 1'000'000, 10'000);
    EXPECT_LE(ring.bytes(), 100'000u);
    EXPECT_GT(ring.forced_drops(), 0u);
    EXPECT_EQ(ring.next_index(), 1000u);
}

TEST(PacketTap, TellsKeyUnitsAndParameterSets) {
    using Codec = RtpDepacketizer::Codec;
    const std::vector<std::uint8_t> idr = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9, 9};
    const std::vector<std::uint8_t> p = {0, 0, 0, 1, 0x41, 7, 7};
    EXPECT_TRUE(is_key_unit(Codec::H264, idr));
    EXPECT_FALSE(is_key_unit(Codec::H264, p));
    EXPECT_TRUE(has_parameter_sets(Codec::H264, idr));
    EXPECT_FALSE(has_parameter_sets(Codec::H264, p));
    const std::vector<std::uint8_t> sets = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3};
    EXPECT_EQ(parameter_sets_of(Codec::H264, idr), sets);
    // H.265: VPS 32, SPS 33, PPS 34, IDR_W_RADL 19, TRAIL_R 1 (type in bits 1-6 of the first byte).
    const std::vector<std::uint8_t> h265_key = {0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1,
                                                0, 0, 1, 0x26, 1, 5};
    const std::vector<std::uint8_t> h265_p = {0, 0, 1, 0x02, 1, 5};
    EXPECT_TRUE(is_key_unit(Codec::H265, h265_key));
    EXPECT_TRUE(has_parameter_sets(Codec::H265, h265_key));
    EXPECT_FALSE(is_key_unit(Codec::H265, h265_p));
    // Truncated and empty units are no key frames and do not crash.
    EXPECT_FALSE(is_key_unit(Codec::H264, std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_FALSE(is_key_unit(Codec::H264, std::vector<std::uint8_t>{}));
}

}  // namespace
}  // namespace kavrel::motion
