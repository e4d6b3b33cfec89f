// The frame-number strip survives what happens to a frame between camsim and a reader
// (scaling, noise, JPEG), and a damaged strip reads as nothing rather than as a wrong number.
#include "frame_code.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// A busy 1080p picture, so the strip is not read off a flat background.
cv::Mat busy_picture() {
    // Each channel follows its own pattern. The blue and green ramps stay in a byte (1919 / 8 =
    // 239, 1079 / 5 = 215), while x ^ y can pass 255 and is masked to its low eight bits.
    cv::Mat m(1080, 1920, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x / 8), static_cast<uint8_t>(y / 5),
                                              static_cast<uint8_t>((x ^ y) & 0xFF));
    cv::circle(m, {400, 300}, 150, {255, 255, 255}, -1);
    cv::rectangle(m, {900, 10}, {1300, 200}, {0, 0, 0}, -1);  // dark block right under the strip
    return m;
}

// The strip goes on after the picture, so wherever the picture reaches into the strip's rows the
// strip is painted over it.
cv::Mat with_strip(uint32_t n) {
    cv::Mat m = busy_picture();
    camsim::encode_frame_number(m.data, m.cols, m.rows, m.step, n);
    return m;
}

// The channel count comes from the Mat itself, so this one helper reads grey (1), BGR (3) and BGRA
// (4) pictures. An empty result means no number was read.
std::optional<uint32_t> decode(const cv::Mat& m) {
    return camsim::decode_frame_number(m.data, m.cols, m.rows, m.step, m.channels());
}

cv::Mat add_noise(const cv::Mat& m, double sigma) {
    cv::Mat noise(m.size(), CV_16SC3);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    cv::setRNGSeed(7);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(sigma));
    cv::Mat wide, out;
    // The sum is made in signed 16-bit because the noise has negative values that 8-bit pixels
    // cannot hold. Converting back saturates: 250 + 10 becomes 255 instead of wrapping to 4.
    m.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(out, CV_8UC3);
    return out;
}

cv::Mat jpeg(const cv::Mat& m, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", m, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    // IMREAD_COLOR makes the result three-channel BGR, which the later colour conversions count
    // on.
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

struct ScaleCase {
    int width;
    int height;
};

class FrameCodeScaled : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(FrameCodeScaled, ReadsBackAfterScalingNoiseAndJpeg) {
    const auto [w, h] = GetParam();
    // The values cover the extremes of the number cells: all clear (0), all set (0xFFFFFFFF) and
    // just the two outermost set (0x80000001).
    for (uint32_t n : {0u, 1u, 2u, 1234567u, 0x80000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        cv::Mat scaled;
        // The strip is painted at 1920x1080 and then resized, so cell edges fall between pixels.
        // At 320 wide, a cell of the 56 is about 5.7 pixels across.
        cv::resize(with_strip(n), scaled, {w, h}, 0, 0, cv::INTER_LINEAR);
        EXPECT_EQ(decode(scaled), n);
        // Noise and compression come after the scaling, so they hit the pixels the reader really
        // gets and are not smoothed away by the resize.
        const cv::Mat damaged = jpeg(add_noise(scaled, 6.0), 60);
        EXPECT_EQ(decode(damaged), n);

        cv::Mat grey, bgra;
        cv::cvtColor(damaged, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(damaged, bgra, cv::COLOR_BGR2BGRA);
        EXPECT_EQ(decode(grey), n);
        EXPECT_EQ(decode(bgra), n);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameCodeScaled,
                         ::testing::Values(ScaleCase{1920, 1080}, ScaleCase{840, 580}, ScaleCase{1280, 720},
                                           ScaleCase{640, 360}, ScaleCase{320, 240}, ScaleCase{2560, 1440},
                                           ScaleCase{1080, 1920}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(FrameCode, EncodesIntoAVideoRangeLumaPlane) {
    cv::Mat luma(360, 640, CV_8UC1, cv::Scalar(120));
    // After the stride come the channel count, the number, and the black and white levels. 16 and
    // 235 are the ends of video-range luma, so the reader must not expect pure 0 and 255.
    camsim::encode_frame_number(luma.data, luma.cols, luma.rows, luma.step, 1, 98765u, 16, 235);
    EXPECT_EQ(decode(luma), 98765u);
    // Only the band is painted.
    const camsim::StripRows rows = camsim::strip_rows(luma.rows);
    // rows.end is exclusive, so this range starts at the first row below the strip. The comparison
    // gives a mask that is non-zero wherever the background value 120 was changed.
    EXPECT_EQ(cv::countNonZero(luma.rowRange(rows.end, luma.rows) != 120), 0);
}

TEST(FrameCode, DifferentNumbersPaintDifferentStrips) {
    // 41 is 101001 and 42 is 101010 in binary, so the numbers differ in their two lowest bits.
    const cv::Mat a = with_strip(41), b = with_strip(42);
    EXPECT_GT(cv::norm(a, b, cv::NORM_L1), 0.0);
    EXPECT_EQ(decode(a), 41u);
    EXPECT_EQ(decode(b), 42u);
}

// Cells counted from the left: 0-7 marker, 8-39 number, 40-55 CRC.
void paint_cell(cv::Mat& m, int cell, cv::Scalar colour) {
    const camsim::StripRows rows = camsim::strip_rows(m.rows);
    // Multiplying before dividing makes a cell end where the next begins, with no gap from
    // rounding. At 1920 wide, cell 8 runs from 274 up to, but not including, 308. The rectangle
    // below includes both corners, hence the -1 there.
    const int x0 = cell * m.cols / camsim::kStripCells, x1 = (cell + 1) * m.cols / camsim::kStripCells;
    cv::rectangle(m, {x0, rows.begin}, {x1 - 1, rows.end - 1}, colour, -1);
}

struct Damage {
    const char* name;
    void (*apply)(cv::Mat&);
};

// Number cells run from the highest bit to the lowest: cell 8 is bit 31 and cell 39 is bit 0.
// White stands for 1, so whitening a cell whose bit is clear flips it.
const Damage kDamages[] = {
    {"number_cell_inverted", [](cv::Mat& m) { paint_cell(m, 8 + 31, {255, 255, 255}); }},  // 12344 has bit 0 clear
    {"high_number_cell_inverted", [](cv::Mat& m) { paint_cell(m, 8, {255, 255, 255}); }},
    {"crc_cell_inverted",
     [](cv::Mat& m) {
         // Whatever colour it had, make it the other one.
         const camsim::StripRows rows = camsim::strip_rows(m.rows);
         const int cell = 50;
         // This is the middle column of the cell, away from its edges: for cell 50 at 1920 wide,
         // (96000 + 960) / 56 = 1731, inside 1714 to 1747.
         const int x = (cell * m.cols + m.cols / 2) / camsim::kStripCells;
         const bool white = m.at<cv::Vec3b>((rows.begin + rows.end) / 2, x)[0] > 128;
         paint_cell(m, cell, white ? cv::Scalar(0, 0, 0) : cv::Scalar(255, 255, 255));
     }},
    {"marker_cell_inverted", [](cv::Mat& m) { paint_cell(m, 0, {0, 0, 0}); }},
    {"cell_half_grey", [](cv::Mat& m) { paint_cell(m, 20, {128, 128, 128}); }},
    {"strip_washed_out", [](cv::Mat& m) { m.rowRange(0, m.rows / 10) = m.rowRange(0, m.rows / 10) * 0.2 + 100; }},
    {"strip_covered", [](cv::Mat& m) { m.rowRange(0, m.rows / 10) = cv::Scalar(90, 90, 90); }},
    {"two_number_cells_swapped",
     [](cv::Mat& m) {
         // Together the two changes turn 12344 into 12338 with the same count of set bits, so a
         // check that merely counted ones would miss it.
         paint_cell(m, 8 + 30, {255, 255, 255});  // bit 1: 0 -> 1
         paint_cell(m, 8 + 28, {0, 0, 0});        // bit 3: 1 -> 0
     }},
};

class FrameCodeDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(FrameCodeDamaged, GivesNothing) {
    cv::Mat m = with_strip(12344);  // low bits 111000
    // The strip must read correctly before the damage, or an empty result afterwards would prove
    // nothing.
    ASSERT_EQ(decode(m), 12344u);
    GetParam().apply(m);
    EXPECT_EQ(decode(m), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Damages, FrameCodeDamaged, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCode, PicturesWithoutAStripGiveNothing) {
    EXPECT_EQ(decode(busy_picture()), std::nullopt);
    EXPECT_EQ(decode(cv::Mat(580, 840, CV_8UC3, cv::Scalar(0, 0, 0))), std::nullopt);
    EXPECT_EQ(decode(cv::Mat(580, 840, CV_8UC3, cv::Scalar(255, 255, 255))), std::nullopt);
    cv::Mat noise(580, 840, CV_8UC3);
    cv::setRNGSeed(3);
    // The upper bound of randu is exclusive, so 256 lets the noise reach 255.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    EXPECT_EQ(decode(noise), std::nullopt);
}

TEST(FrameCode, RejectsUnusableInput) {
    const cv::Mat m = with_strip(5);
    EXPECT_EQ(camsim::decode_frame_number(nullptr, 1920, 1080, 1920 * 3, 3), std::nullopt);
    EXPECT_EQ(camsim::decode_frame_number(m.data, m.cols, m.rows, m.step, 2), std::nullopt);
    // One pixel column fewer than there are cells leaves at least one cell without a column of its
    // own. The data is otherwise a good picture, so the width is the reason for the refusal.
    EXPECT_EQ(camsim::decode_frame_number(m.data, camsim::kStripCells - 1, m.rows, m.step, 3), std::nullopt);
}

TEST(FrameCode, CrcMatchesTheCcittFalseCheckValue) {
    // CRC-16/CCITT-FALSE of the bytes 00 00 00 00 and of 12 34 56 78.
    EXPECT_EQ(camsim::frame_code_crc16(0u), 0x84C0);
    // The number goes into the CRC highest byte first, 12 34 56 78. Changing that byte order would
    // change this result, but not the one for zero above.
    EXPECT_EQ(camsim::frame_code_crc16(0x12345678u), 0x30EC);
}

}  // namespace
