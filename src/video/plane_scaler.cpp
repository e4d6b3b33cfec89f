/*
 * Resizes an 8-bit plane with tables built once in the constructor: for each output row, a source
 * row and blend fraction; for runs of output columns, a 16-byte window with byte picks and
 * weights. Each picture then goes row by row: two source rows are blended into a scratch row, or
 * one is read in place, and the column step fills a second scratch row that is copied to the
 * caller. Exact halving bypasses the tables and goes straight to libyuv. The scratch rows belong
 * to the object, so calls on one scaler must not overlap.
 */
#include "video/plane_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAVREL_PLANE_SCALER_SSSE3 1
#endif

namespace kavrel {
namespace {

constexpr int kWindow = 16;

// Where output pixel `x` of `out` samples a line of `in` pixels: the two neighbours and how
// far it lies from the first, as a fraction of `steps`.
struct Tap {
    int first;
    int second;
    int fraction;  // 0 .. steps - 1
};

// Maps pixel centres, then clamps so that edge pixels repeat the border instead of reading
// outside. For 1920 to 840 in 64 steps, x = 1 gives s = 2.93: first 2, second 3, fraction 59.
Tap tap(int x, int in, int out, int steps) {
    double s = (x + 0.5) * in / out - 0.5;
    s = std::clamp(s, 0.0, static_cast<double>(in - 1));
    int first = static_cast<int>(s);
    int fraction = static_cast<int>(std::lround((s - first) * steps));
    // Rounding can reach a full step (0.995 * 64 rounds to 64); that is the next pixel with
    // fraction 0, which keeps the fraction below `steps`.
    if (fraction >= steps) {
        first = std::min(first + 1, in - 1);
        fraction = 0;
    }
    return {first, std::min(first + 1, in - 1), fraction};
}

#ifdef KAVREL_PLANE_SCALER_SSSE3
template <typename Group>
__attribute__((target("ssse3"))) void columns_ssse3(const Group* group, const Group* end, const std::uint8_t* row,
                                                   std::uint8_t* out) {
    const __m128i half = _mm_set1_epi16(32);
    for (; group != end; ++group) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group->src_offset));
        const __m128i pairs = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(group->pick)));
        // A sum is at most 255 * 64 = 16320, so it fits a signed 16-bit lane even with the
        // rounding 32 added.
        __m128i sums = _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(group->weight)));
        sums = _mm_srli_epi16(_mm_add_epi16(sums, half), 6);
        // Always stores eight bytes, even for a shorter group. The next group overwrites the
        // surplus, so groups must run in ascending dst_x, and the last store needs spare room
        // after the row.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + group->dst_x), _mm_packus_epi16(sums, sums));
    }
}
#endif

// Asked at run time because only columns_ssse3 is compiled for SSSE3, not the whole program.
bool has_ssse3() {
#ifdef KAVREL_PLANE_SCALER_SSSE3
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

}  // namespace

PlaneScaler::PlaneScaler(int src_width, int src_height, int dst_width, int dst_height, Kernel kernel)
    : src_width_(src_width),
      src_height_(src_height),
      dst_width_(dst_width),
      dst_height_(dst_height),
      simd_(kernel == Kernel::Best && has_ssse3()),
      halves_(kernel == Kernel::Best && src_width == 2 * dst_width && src_height == 2 * dst_height) {
    if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1)
        throw std::invalid_argument("picture size out of range");

    for (int y = 0; y < dst_height; ++y) {
        const Tap t = tap(y, src_height, dst_height, 256);
        rows_.push_back({t.first, t.fraction});
    }

    // Windows stay inside the source row where it is wide enough, so unblended rows are read
    // in place; narrower rows always go through the padded blended row.
    std::vector<Tap> columns;
    for (int x = 0; x < dst_width; ++x) columns.push_back(tap(x, src_width, dst_width, 64));
    for (int x = 0; x < dst_width;) {
        Group group;
        group.src_offset = src_width >= kWindow ? std::min(columns[x].first, src_width - kWindow) : columns[x].first;
        group.dst_x = x;
        std::memset(group.pick, 0x80, sizeof group.pick);  // a shuffle index with the top bit set gives 0
        // Ends a group at eight outputs or when the second neighbour falls outside the window. At
        // 1920 to 840 the first group holds seven: x = 6 needs bytes 14 and 15, x = 7 needs 16 and
        // 17. The first pixel always fits, so the outer loop advances.
        for (int k = 0; k < 8 && x < dst_width && columns[x].second - group.src_offset < kWindow; ++k, ++x) {
            group.pick[2 * k] = static_cast<std::uint8_t>(columns[x].first - group.src_offset);
            group.pick[2 * k + 1] = static_cast<std::uint8_t>(columns[x].second - group.src_offset);
            group.weight[2 * k] = static_cast<std::int8_t>(64 - columns[x].fraction);
            group.weight[2 * k + 1] = static_cast<std::int8_t>(columns[x].fraction);
        }
        groups_.push_back(group);
    }
    blended_row_.resize(static_cast<size_t>(src_width) + kWindow);
    out_row_.resize(static_cast<size_t>(dst_width) + 8);
}

void PlaneScaler::scale_columns(const std::uint8_t* row, std::uint8_t* out) const {
#ifdef KAVREL_PLANE_SCALER_SSSE3
    if (simd_) {
        columns_ssse3(groups_.data(), groups_.data() + groups_.size(), row, out);
        return;
    }
#endif
    for (const Group& group : groups_) {
        const std::uint8_t* window = row + group.src_offset;
        // Real picks are 0 to 15, so a set top bit marks the end of a short group.
        for (int k = 0; k < 8 && !(group.pick[2 * k] & 0x80); ++k)
            out[group.dst_x + k] = static_cast<std::uint8_t>(
                (window[group.pick[2 * k]] * group.weight[2 * k] +
                 window[group.pick[2 * k + 1]] * group.weight[2 * k + 1] + 32) >> 6);
    }
}

void PlaneScaler::scale(const std::uint8_t* src, int src_stride, std::uint8_t* dst, int dst_stride) {
    scale_rows(src, src_stride, 0, dst_height_, dst, dst_stride);
}

void PlaneScaler::scale_rows(const std::uint8_t* src, int src_stride, int first, int count, std::uint8_t* dst,
                             int dst_stride) {
    if (halves_) {
        // Each output pixel sits midway between four source pixels: their mean.
        libyuv::ScalePlane(src + static_cast<std::ptrdiff_t>(2 * first) * src_stride, src_stride, src_width_,
                           2 * count, dst, dst_stride, dst_width_, count, libyuv::kFilterBox);
        return;
    }
    for (int y = first; y < first + count; ++y) {
        const SourceRows& rows = rows_[y];
        const std::uint8_t* upper = src + static_cast<std::ptrdiff_t>(rows.first) * src_stride;
        const std::uint8_t* row = upper;
        // A narrow row is copied through here even at fraction 0, because a 16-byte load from the
        // caller's row could run past its end.
        if (rows.fraction || src_width_ < kWindow) {
            const std::uint8_t* lower =
                src + static_cast<std::ptrdiff_t>(std::min(rows.first + 1, src_height_ - 1)) * src_stride;
            libyuv::InterpolatePlane(upper, 0, lower, 0, blended_row_.data(), 0, src_width_, 1, rows.fraction);
            row = blended_row_.data();
        }
        scale_columns(row, out_row_.data());
        // Copies exactly the output width, so the surplus of the last eight-byte store stays in
        // out_row_ and never reaches the caller's buffer.
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y - first) * dst_stride, out_row_.data(), dst_width_);
    }
}

}  // namespace kavrel
