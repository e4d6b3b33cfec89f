/*
 * Carries the partial line and the pending carriage return from one push() to the next, so a chunk
 * may break anywhere; finish() comes after the last chunk and leaves the splitter empty.
 */
#include "media/line_splitter.h"

namespace kavrel::media {

std::vector<std::string> LineSplitter::push(std::string_view chunk) {
    std::vector<std::string> lines;
    for (char c : chunk) {
        if (c == '\n' && after_cr_) {  // the LF of a CRLF split across or within chunks
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(partial_));
            // A moved-from string has an unspecified value, so clear() makes the next line start
            // empty.
            partial_.clear();
            continue;
        }
        partial_ += c;
        if (partial_.size() >= kMaxLine) {
            lines.push_back(std::move(partial_));
            partial_.clear();
        }
    }
    return lines;
}

std::string LineSplitter::finish() {
    after_cr_ = false;
    std::string rest = std::move(partial_);
    partial_.clear();
    return rest;
}

}  // namespace kavrel::media
