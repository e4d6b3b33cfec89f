/*
 * Escapes outside text byte by byte for a console line. console_text walks the input and asks
 * printable_utf8_length about each byte from 0x80 up: a nonzero length copies that whole sequence
 * unchanged, a zero sends the one byte on to the escapes. Neither function keeps state between
 * calls.
 */
#include "common/console_text.h"

namespace kavrel {
namespace {

// Length of the well-formed UTF-8 sequence at `at` when it is harmless on a terminal, else 0.
std::size_t printable_utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned min = 0, code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed; this also keeps the loop's
    // reads in range.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms fail on min: E0 80 AF decodes to 0x2F, below 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code <= 0x9F) return 0;  // C1 controls
    // Line separators and the marks that turn the direction of the text.
    if (code == 0x2028 || code == 0x2029 || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069))
        return 0;
    return length;
}

}  // namespace

std::string console_text(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = printable_utf8_length(text, i)) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        // Only one byte is consumed after a refusal, so the bytes behind a bad lead are judged
        // afresh.
        ++i;
        switch (c) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        // Doubled, so a backslash in the input cannot pass for an escape written here.
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        default: break;
        }
        // Bytes from 0x80 up get here only when refused above; 0x1B becomes \x1b.
        if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kavrel
