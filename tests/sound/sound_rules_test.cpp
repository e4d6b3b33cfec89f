// The sound's pure rules: which audio track a description offers, sender reports and RTP
// headers read from hostile bytes, AAC units out of their payload, the sound clock on both time
// lines, and the playout rule that keeps the sound with the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/aac_payload.h"
#include "sound/rtcp_report.h"
#include "sound/sdp_audio_track.h"
#include "sound/sound_clock.h"

namespace kavrel::sound {
namespace {

// Each test hands the sound functions strings, bytes and plain numbers made here, so nothing waits
// on a camera, a network or a real clock. The packet tests build one well-formed packet, check
// what is read from it, then shorten or alter it and expect nothing back. The two clocks get their
// times as arguments, so the expected values are exact sums of ticks and seconds. Track choice and
// the playout rule are tables: one row is one named test, and a new case is a new row.
const std::string kBase = "rtsp://127.0.0.5:554/11/";
// The picture's part stands before the audio part in each description. Its own control line and
// the session's control:* are there so that a setup address taken from the wrong section shows up
// as a failure.
const std::string kVideo =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.5\r\ns=cam\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";

// The name becomes the test's suffix, so it must be unique and hold letters, digits and
// underscores. A row that plays is checked on codec, payload type, rate and setup_url; a row that
// does not is checked on why alone, so its other fields are mere fillers.
struct TrackCase {
    const char* name;
    std::string audio;  // the description's audio part
    bool plays;
    AudioCodec codec = AudioCodec::Pcma;
    int payload_type = 0;
    int rate = 0;
    std::string setup_url;
    std::string why = "";  // a part of the reason when it does not play
};

class AudioTrackChoice : public ::testing::TestWithParam<TrackCase> {};

TEST_P(AudioTrackChoice, PicksTheTrackItDecodesOrSaysWhyNot) {
    const TrackCase& c = GetParam();
    const auto found = find_audio_track(kVideo + c.audio, kBase);
    // Leaving here keeps the track checks below away from a result that holds a reason and no
    // track.
    if (!c.plays) {
        ASSERT_TRUE(std::holds_alternative<NoAudio>(found));
        EXPECT_NE(std::get<NoAudio>(found).why.find(c.why), std::string::npos) << std::get<NoAudio>(found).why;
        return;
    }
    // The reason is fetched from the variant just when the assertion fails, because gtest
    // evaluates the streamed message in that branch alone; fetched from a found track it would
    // throw.
    ASSERT_TRUE(std::holds_alternative<AudioTrack>(found)) << std::get<NoAudio>(found).why;
    const AudioTrack& t = std::get<AudioTrack>(found);
    EXPECT_EQ(t.codec, c.codec);
    EXPECT_EQ(t.payload_type, c.payload_type);
    EXPECT_EQ(t.clock_rate, c.rate);
    EXPECT_EQ(t.setup_url, c.setup_url);
}

// Payload types 0 and 8 have a fixed codec and rate, so they play without an rtpmap, while 97
// needs one. The G726 track followed by PCMA must yield the second section's control, a2. Reasons
// name the codec in lower case even where the description writes it in capitals. The absurd rate
// does not fit in 32 bits and must be refused, not cut down to some smaller number.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, AudioTrackChoice,
    ::testing::Values(
        TrackCase{"pcma_tapo", "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:track2\r\n", true,
                  AudioCodec::Pcma, 8, 8000, kBase + "track2"},
        TrackCase{"pcmu_static_type_without_rtpmap", "m=audio 0 RTP/AVP 0\na=control:trackID=1\n", true,
                  AudioCodec::Pcmu, 0, 8000, kBase + "trackID=1"},
        TrackCase{"pcma_absolute_control", "m=audio 0 RTP/AVP 8\r\na=control:rtsp://127.0.0.5/a\r\n", true,
                  AudioCodec::Pcma, 8, 8000, "rtsp://127.0.0.5/a"},
        TrackCase{"aac_hbr_amcrest",
                  "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/1\r\n"
                  "a=fmtp:97 streamtype=5;profile-level-id=15;mode=AAC-hbr;sizeLength=13;indexLength=3;"
                  "indexDeltaLength=3;config=1408\r\na=control:stream=1\r\n",
                  true, AudioCodec::Aac, 97, 16000, kBase + "stream=1"},
        TrackCase{"second_audio_track_when_first_is_not_decoded",
                  "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 G726-32/8000\r\n"
                  "m=audio 0 RTP/AVP 8\r\na=control:a2\r\n",
                  true, AudioCodec::Pcma, 8, 8000, kBase + "a2"},
        TrackCase{"no_audio", "", false, {}, 0, 0, "", "announces no audio"},
        TrackCase{"g726_only", "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 G726-32/8000\r\n", false, {}, 0, 0, "",
                  "g726-32"},
        TrackCase{"aac_without_config",
                  "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000\r\na=fmtp:97 mode=AAC-hbr;sizelength=13\r\n",
                  false, {}, 0, 0, "", "no config"},
        TrackCase{"aac_latm", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/16000\r\n", false, {}, 0, 0, "",
                  "mp4a-latm"},
        TrackCase{"dynamic_type_without_rtpmap", "m=audio 0 RTP/AVP 97\r\n", false, {}, 0, 0, "", "names no codec"},
        TrackCase{"absurd_rate", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/99999999999\r\n", false, {}, 0, 0, "",
                  "clock rate"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a report without reception blocks: 4 header bytes and six 32-bit words, 28 bytes in all.
// The length field counts words less one, hence 6 for 7 words. The last two words, the sender's
// packet and byte counts, stay zero.
std::vector<std::uint8_t> sender_report(std::uint32_t ssrc, std::uint64_t ntp, std::uint32_t rtp) {
    std::vector<std::uint8_t> p = {0x80, 200, 0, 6};
    // The list is 64 bits wide so that both halves of the NTP time fit in it; the shifts then
    // write the low 32 bits of each value, highest byte first.
    for (std::uint64_t v : std::initializer_list<std::uint64_t>{ssrc, ntp >> 32, ntp & 0xffffffff, rtp, 0, 0})
        for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(v >> shift));
    return p;
}

TEST(SenderReports, ReadFromCompoundPacketsAndNothingFromBrokenOnes) {
    // The upper 32 bits are whole seconds and the lower ones a fraction of 2^32, so 3 and
    // 0x80000000 make 3.5 s.
    auto compound = sender_report(7, (std::uint64_t(3) << 32) | 0x80000000u, 1234);
    const std::vector<std::uint8_t> sdes = {0x81, 202, 0, 1, 0, 0, 0, 7};
    compound.insert(compound.end(), sdes.begin(), sdes.end());
    auto reports = read_sender_reports(compound);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].ssrc, 7u);
    EXPECT_EQ(reports[0].rtp_timestamp, 1234u);
    EXPECT_DOUBLE_EQ(ntp_seconds(reports[0].ntp), 3.5);

    // A receiver report, a length running past the end, a wrong version: no report.
    const std::vector<std::uint8_t> receiver = {0x80, 201, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(read_sender_reports(receiver).empty());
    auto cut = sender_report(7, 1, 2);
    // The header still announces 28 bytes when 20 are left.
    cut.resize(20);
    EXPECT_TRUE(read_sender_reports(cut).empty());
    auto wrong = sender_report(7, 1, 2);
    // The top two bits are the version: 0x40 says 1 where RTCP has 2.
    wrong[0] = 0x40;
    EXPECT_TRUE(read_sender_reports(wrong).empty());
    EXPECT_TRUE(read_sender_reports({}).empty());
}

TEST(RtpHeaders, SkipCsrcsExtensionAndPaddingAndRefuseWhatDoesNotFit) {
    // Two CSRCs, an extension of one word, two bytes of padding.
    std::vector<std::uint8_t> p = {0xb2, 0x88, 0x01, 0x02, 0, 0, 0x10, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2,
                                   0xbe, 0xde, 0, 1, 1, 2, 3, 4, 0xaa, 0xbb, 0, 2};
    RtpHeader h;
    // The first byte, 0xb2, sets version 2, padding, extension and two CSRCs. The payload
    // therefore starts after 12 + 8 + 4 + 4 = 28 bytes, and the last byte takes 2 off the end of
    // the 32, which leaves 0xaa and 0xbb. In 0x88 the top bit is the marker and the rest is type
    // 8.
    ASSERT_TRUE(read_rtp_header(p, h));
    EXPECT_EQ(h.payload_type, 8);
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.sequence, 0x0102);
    EXPECT_EQ(h.timestamp, 0x1000u);
    ASSERT_EQ(h.payload.size(), 2u);
    EXPECT_EQ(h.payload[0], 0xaa);
    p.back() = 200;  // padding longer than the packet
    EXPECT_FALSE(read_rtp_header(p, h));
    // Eleven bytes are one short of the fixed RTP header.
    EXPECT_FALSE(read_rtp_header(std::vector<std::uint8_t>(11, 0x80), h));
    std::vector<std::uint8_t> csrcs(14, 0);
    // Fifteen CSRCs would need 12 + 60 = 72 bytes.
    csrcs[0] = 0x8f;  // fifteen CSRCs announced in a packet of 14 bytes
    EXPECT_FALSE(read_rtp_header(csrcs, h));
}

TEST(AacUnits, SplitByTheirHeadersAndCutOffUnitsLeftOut) {
    // Two units of 3 and 2 bytes: 32 bits of headers (13-bit size, 3-bit index).
    const std::vector<std::uint8_t> two = {0, 32, 0, 3 << 3, 0, 2 << 3, 1, 2, 3, 4, 5};
    // The shift by 3 puts each size above its index bits, so the 16-bit headers say 3 and 2. The
    // data starts at byte 6, after the 2-byte header length and 4 bytes of headers; nine bytes
    // thus hold the first unit whole and nothing of the second.
    const auto units = split_aac_units(two, 13, 3, 3);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].size(), 3u);
    EXPECT_EQ(units[1][0], 4);
    // The second unit's bytes cut off: only the first.
    EXPECT_EQ(split_aac_units(std::span(two).first(9), 13, 3, 3).size(), 1u);
    // Headers longer than the packet, sizes of zero, no packet at all.
    EXPECT_TRUE(split_aac_units(std::vector<std::uint8_t>{0xff, 0xff, 1}, 13, 3, 3).empty());
    EXPECT_TRUE(split_aac_units(std::vector<std::uint8_t>{0, 16, 0, 0, 1}, 13, 3, 3).empty());
    EXPECT_TRUE(split_aac_units({}, 13, 3, 3).empty());
    // A flood of tiny units is bounded.
    std::vector<std::uint8_t> flood = {0x10, 0x00};  // 4096 bits: 256 headers
    for (int i = 0; i < 256; ++i) flood.insert(flood.end(), {0, 1 << 3});
    // One data byte for each of the 256 headers, so that the bound limits the result and not a
    // lack of data.
    flood.insert(flood.end(), 256, 7);
    EXPECT_EQ(split_aac_units(flood, 13, 3, 3).size(), kMaxAacUnits);
}

TEST(SoundClockTies, FirstPacketsUntilBothTracksReportThenTheReports) {
    SoundClock clock(8000);
    EXPECT_FALSE(clock.camera_time(Track::Audio, 0));
    // The tie is a timestamp paired with a time in seconds; audio then runs at the 8000 given
    // above and video at 90000. So 9000 is (9000 - 1000) / 8000 = 1 s after 50.0, and 45000 video
    // ticks are half a second.
    clock.packet(Track::Audio, 1000, 50.0);
    clock.packet(Track::Video, 90000, 50.02);
    clock.packet(Track::Audio, 9000, 51.0);  // only the first ties
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Audio, 9000), 51.0);
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Video, 90000 + 45000), 50.52);
    // 200 lies 800 ticks before the tie, so the difference must be taken as signed: -0.1 s, not a
    // leap of days.
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Audio, 200), 49.9);  // a little before the tie
    EXPECT_EQ(clock.epoch(), 0);

    // One track's report alone changes nothing: the two must share a time line.
    clock.sender_report(Track::Audio, std::uint64_t(1000) << 32, 1000);
    EXPECT_FALSE(clock.from_sender_reports());
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Audio, 9000), 51.0);
    clock.sender_report(Track::Video, (std::uint64_t(1000) << 32) | 0x40000000u, 90000);  // 1000.25 s
    EXPECT_TRUE(clock.from_sender_reports());
    // The epoch counts changes of time line: audio timestamp 9000 was 51.0 and is now 1001.0, so
    // camera times from before and after must not be compared.
    EXPECT_EQ(clock.epoch(), 1);
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Audio, 9000), 1001.0);
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Video, 180000), 1001.25);
    // Timestamps wrap around 2^32.
    clock.sender_report(Track::Audio, std::uint64_t(2000) << 32, 0xffffff00u);
    // The sum is just 0x40. From 0xffffff00 over the wrap to 0x40 is 0x140 = 320 ticks, or 0.04 s.
    // The newer report moves the tie, but the time line stays the reports' own, so the epoch stays
    // 1.
    EXPECT_DOUBLE_EQ(*clock.camera_time(Track::Audio, 0x100u - 0x100u + 0x40u), 2000.0 + 0x140 / 8000.0);
    EXPECT_EQ(clock.epoch(), 1);
}

TEST(PictureTimelineTies, MedianOfRecentPicturesIgnoresAnOddLatePicture) {
    PictureTimeline timeline;
    EXPECT_FALSE(timeline.local_time_of(0));
    // Twenty pictures, each shown 100.030 s after its camera time. The late one has an offset of
    // 100.5, which would pull a mean but leaves the median alone.
    for (int i = 0; i < 20; ++i) timeline.picture_shown(i * 0.04, 100.0 + i * 0.04 + 0.030);
    timeline.picture_shown(0.80, 100.0 + 0.80 + 0.500);  // one picture held up half a second
    EXPECT_NEAR(*timeline.local_time_of(1.0), 101.030, 1e-9);
    EXPECT_NEAR(*timeline.camera_time_at(101.030), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(*timeline.newest_picture(), 0.80);
    // A lasting change is followed once it is most of the window.
    for (int i = 21; i < 21 + 20; ++i) timeline.picture_shown(i * 0.04, 100.0 + i * 0.04 + 0.130);
    // Even counting all 41 pictures, the middle one of the sorted offsets is 100.130: twenty lie
    // at 100.030, twenty at 100.130 and one above.
    EXPECT_NEAR(*timeline.local_time_of(2.0), 102.130, 1e-9);
    timeline.clear();
    EXPECT_FALSE(timeline.newest_picture());
}

// The rule compares the next held sample's camera time with due, and what may be dropped is the
// seconds held less the reserve. Half a second behind with 0.3 held and 0.03 in reserve skips
// 0.27; with 2.0 held it skips the full 0.5. A tenth behind with 0.05 held squeezes 0.02. The
// reserve is demanded before playing starts; once playing, sound with nothing to spare goes on.
struct RuleCase {
    const char* name;
    Held held;
    double due;
    std::optional<double> newest_picture;
    Correction::Kind kind;
    double seconds;
};

class PlayoutRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PlayoutRule, FollowsThePictureNeverTheOtherWay) {
    const RuleCase& c = GetParam();
    const Correction got = follow_picture(c.held, c.due, c.newest_picture);
    EXPECT_EQ(got.kind, c.kind);
    // The amount is checked for every kind, so a Keep, or a Wait for a picture or for the reserve,
    // must report zero.
    EXPECT_NEAR(got.seconds, c.seconds, 1e-9);
}

using K = Correction::Kind;
// Held: next sample's camera time, seconds held, playing, reserve.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayoutRule,
    ::testing::Values(
        RuleCase{"in_step", {10.002, 0.1, true, 0.03}, 10.0, 10.0, K::Keep, 0},
        RuleCase{"slightly_ahead_stretches", {10.03, 0.1, true, 0.03}, 10.0, 10.0, K::Stretch, 0.03},
        RuleCase{"slightly_behind_with_sound_to_spare_squeezes", {9.97, 0.1, true, 0.03}, 10.0, 10.0, K::Squeeze, 0.03},
        RuleCase{"far_behind_skips_what_it_can_spare", {9.5, 0.3, true, 0.03}, 10.0, 10.0, K::Skip, 0.27},
        RuleCase{"far_behind_after_a_gap_skips_to_its_picture", {9.5, 2.0, true, 0.03}, 10.0, 10.0, K::Skip, 0.5},
        RuleCase{"late_sound_with_nothing_to_spare_plays_at_once", {9.9, 0.03, true, 0.03}, 10.0, 10.0, K::Keep, 0},
        RuleCase{"a_little_to_spare_squeezes_only_that", {9.9, 0.05, true, 0.03}, 10.0, 10.0, K::Squeeze, 0.02},
        RuleCase{"far_ahead_waits", {10.2, 0.1, true, 0.03}, 10.0, 10.2, K::Wait, 0.2},
        RuleCase{"not_started_and_below_the_reserve_waits", {10.0, 0.02, false, 0.03}, 10.0, 10.0, K::Wait, 0},
        RuleCase{"not_started_with_the_reserve_plays", {10.0, 0.04, false, 0.03}, 10.0, 10.0, K::Keep, 0},
        RuleCase{"no_picture_yet_waits", {10.0, 0.1, true, 0.03}, 10.0, std::nullopt, K::Wait, 0},
        RuleCase{"pictures_stopped_sound_waits", {10.0, 0.1, true, 0.03}, 10.0, 9.7, K::Wait, 0},
        RuleCase{"a_frame_ahead_of_the_newest_picture_plays", {10.0, 0.1, true, 0.03}, 10.0, 9.96, K::Keep, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayoutReserve, CoversTheArrivalsUnevennessWithinBounds) {
    EXPECT_NEAR(reserve_for(0.020), 0.020, 1e-9);
    // Between the bounds the reserve is a little less than the unevenness, 0.059 for 0.064; 0 and
    // 5 s show the floor of 0.02 and the ceiling of 0.1.
    EXPECT_NEAR(reserve_for(0.064), 0.059, 1e-9);
    EXPECT_NEAR(reserve_for(0.0), 0.02, 1e-9);
    EXPECT_NEAR(reserve_for(5.0), 0.1, 1e-9);
}

}  // namespace
}  // namespace kavrel::sound
