// Reads the position caption that the simulated camera burns into its picture
// ("P+0.50 T-0.25 Z0.00  F000123") back out of a saved photo, character by character: each
// slot of the caption takes the glyph of camsim's own font that it resembles most.
#pragma once

#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bitmap_font.h"
#include "view_renderer.h"

namespace kavrel::testing {

// `photo`: the saved picture (any size); `width` x `height`: the size the camera sent.
inline std::string read_camsim_caption(const cv::Mat& photo, int width, int height, int characters = 27) {
    if (photo.empty()) return {};
    cv::Mat grey, small;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    const camsim::CaptionPlace place = camsim::caption_place(width, height);
    const int cell_w = camsim::kGlyphAdvance * place.scale;
    const int cell_h = camsim::kGlyphHeight * place.scale;
    constexpr std::string_view kAlphabet = "0123456789+-.PTZF ";
    std::string text;
    for (int i = 0; i < characters; ++i) {
        const int x = place.x + i * cell_w;
        if (x + cell_w > width || place.y + cell_h > height) break;
        const cv::Mat seen = small(cv::Rect(x, place.y, cell_w, cell_h));
        char best = '?';
        double best_score = 1e18;
        for (const char c : kAlphabet) {
            cv::Mat glyph(cell_h, cell_w, CV_8UC1, cv::Scalar(16));
            const std::uint8_t white = 235;
            camsim::draw_text(glyph.data, cell_w, cell_h, glyph.step, 1, 0, 0, place.scale, std::string_view(&c, 1),
                              &white);
            const double score = cv::norm(seen, glyph, cv::NORM_L1);
            if (score < best_score) best_score = score, best = c;
        }
        text += best;
    }
    return text;
}

inline std::string read_camsim_caption(const std::string& path, int width, int height) {
    return read_camsim_caption(cv::imread(path), width, height);
}

}  // namespace kavrel::testing
