/*
 * Reduces frames to small grey thumbnails, judges from consecutive ones whether the picture has
 * come to rest, and cleans names for use in file names. A thumbnail given to feed is compared with
 * the one kept from the call before, which updates the moved flag and the still count; check lets
 * time alone advance. Both end in decide, where the state leaves waiting. The first verdict is
 * final: later calls return it unchanged. Every time passed in must come from the same clock as
 * the start.
 */
#include "presets/settle_detector.h"

#include <cstdlib>

namespace kavrel {

Thumbnail grey_thumbnail(const std::uint8_t* first, int width, int height, std::size_t stride, int pixel_step) {
    if (!first || width < kThumbWidth || height < kThumbHeight || pixel_step < 1) return {};
    constexpr int kSamples = 4;
    Thumbnail thumb(static_cast<std::size_t>(kThumbWidth) * kThumbHeight);
    // Sample k of a cell sits in the middle of its quarter of the cell.
    int cols[kThumbWidth * kSamples];
    // For width 640, sample 0 falls on pixel 1*640/512 = 1 and sample 255 on 511*640/512 = 638, so
    // the last stays inside the row. The 64-bit factor keeps the product from overflowing int.
    for (int i = 0; i < kThumbWidth * kSamples; ++i)
        cols[i] = static_cast<int>((2LL * i + 1) * width / (2LL * kThumbWidth * kSamples)) * pixel_step;
    for (int cy = 0; cy < kThumbHeight; ++cy) {
        const std::uint8_t* rows[kSamples];
        for (int k = 0; k < kSamples; ++k) {
            const long long y = (2LL * (cy * kSamples + k) + 1) * height / (2LL * kThumbHeight * kSamples);
            rows[k] = first + static_cast<std::size_t>(y) * stride;
        }
        for (int cx = 0; cx < kThumbWidth; ++cx) {
            unsigned sum = 0;
            const int* c = cols + cx * kSamples;
            for (const std::uint8_t* row : rows) sum += row[c[0]] + row[c[1]] + row[c[2]] + row[c[3]];
            // Adding 8 before dividing by 16 rounds to nearest: a sum of 24 gives 2. The largest
            // sum, 4080, gives 255 and still fits the byte.
            thumb[static_cast<std::size_t>(cy) * kThumbWidth + cx] =
                static_cast<std::uint8_t>((sum + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return thumb;
}

double thumbnail_difference(const Thumbnail& a, const Thumbnail& b) {
    // Two empty thumbnails also get the largest difference, so a missing picture cannot pass for a
    // still one.
    if (a.size() != b.size() || a.empty()) return 255.0;
    long long sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

SettleDetector::SettleDetector(double start, SettleRules rules) : rules_(rules), start_(start) {}

SettleDetector::State SettleDetector::feed(const Thumbnail& thumbnail, double now) {
    if (state_ != State::waiting) return state_;
    // The first thumbnail has no predecessor, so it counts neither as motion nor as stillness.
    if (!previous_.empty()) {
        if (thumbnail_difference(previous_, thumbnail) > rules_.threshold) {
            moved_ = true;
            still_ = 0;
        } else {
            ++still_;
        }
    }
    previous_ = thumbnail;
    return decide(now);
}

SettleDetector::State SettleDetector::check(double now) {
    if (state_ != State::waiting) return state_;
    return decide(now);
}

SettleDetector::State SettleDetector::decide(double now) {
    const double waited = now - start_;
    // Settling is tested before giving up, so it wins when both hold at once. With the default
    // rules, a picture that never moved settles at 1.0 s, while one that moved needs three still
    // frames in a row.
    if ((moved_ && still_ >= rules_.still_frames) || (!moved_ && waited >= rules_.already_there)) {
        state_ = State::settled;
    } else if (waited >= rules_.give_up) {
        state_ = State::gave_up;
    } else {
        return state_;
    }
    settled_at_ = now;
    return state_;
}

std::string safe_file_stem(const std::string& name) {
    constexpr std::size_t kLongest = 64;
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 up pass through, which keeps UTF-8 letters whole; "a:b" becomes "a_b".
        const bool refused = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                             c == '"' || c == '<' || c == '>' || c == '|';
        // A run of dots becomes one, so ".." never appears.
        if (c == '.' && !out.empty() && out.back() == '.') continue;
        out += refused ? '_' : static_cast<char>(c);
    }
    const auto trimmed = [](char c) { return c == ' ' || c == '.'; };
    while (!out.empty() && trimmed(out.back())) out.pop_back();
    std::size_t lead = 0;
    while (lead < out.size() && trimmed(out[lead])) ++lead;
    out.erase(0, lead);
    if (out.size() > kLongest) {
        std::size_t cut = kLongest;
        // Back to the first byte of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        // The cut can expose a blank or dot that was inside the name, so the end is trimmed again.
        out.resize(cut);
        while (!out.empty() && trimmed(out.back())) out.pop_back();
    }
    return out.empty() ? "preset" : out;
}

}  // namespace kavrel
