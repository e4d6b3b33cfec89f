#include "onvif/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace kavrel::onvif {
namespace {

// EVP_*Block take an int length: longer text goes in pieces of whole groups.
constexpr std::size_t kEncodePiece = 3 * (std::size_t{1} << 20);
constexpr std::size_t kDecodePiece = 4 * (std::size_t{1} << 20);
static_assert(kDecodePiece <= INT_MAX && kEncodePiece <= INT_MAX);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // + the NUL EVP_EncodeBlock writes
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kEncodePiece) {
        const std::size_t n = std::min(kEncodePiece, bytes.size() - at);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!is_space(c)) clean += c;
    if (clean.size() % 4 != 0) return std::nullopt;
    // EVP_DecodeBlock reads '=' as a zero digit anywhere and keeps the padding's zero bytes: padding
    // is checked and cut here. It is one or two '=' at the very end.
    const std::size_t first_pad = clean.find('=');
    const std::size_t pads = first_pad == std::string::npos ? 0 : clean.size() - first_pad;
    if (pads > 2 || (pads > 0 && clean.find_first_not_of('=', first_pad) != std::string::npos)) return std::nullopt;

    std::string out(clean.size() / 4 * 3, '\0');
    for (std::size_t at = 0; at < clean.size(); at += kDecodePiece) {
        const std::size_t n = std::min(kDecodePiece, clean.size() - at);
        // It also drops trailing characters that are not base64 ('-' among them) before decoding,
        // which shows as fewer bytes than the groups hold.
        const int got = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + at / 4 * 3),
                                        reinterpret_cast<const unsigned char*>(clean.data() + at), static_cast<int>(n));
        if (got < 0 || static_cast<std::size_t>(got) != n / 4 * 3) return std::nullopt;
    }
    out.resize(out.size() - pads);
    return out;
}

}  // namespace kavrel::onvif
