// WS-Security digest, base64 and the Created time format.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "onvif/base64.h"
#include "onvif/wsse.h"

namespace kavrel::onvif {
namespace {

using namespace std::chrono;

// SHA-1 stand-in: FIPS 180 test vectors are checked in the io tests with OpenSSL;
// here the digest input itself is what matters, so "hash" = first 20 input bytes.
Sha1Digest capture_input(std::string_view data, std::string* seen) {
    *seen = std::string(data);
    Sha1Digest d{};
    for (std::size_t i = 0; i < d.size() && i < data.size(); ++i) d[i] = static_cast<unsigned char>(data[i]);
    return d;
}

TEST(OnvifBase64, RoundTripsAndMatchesKnownText) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
}

TEST(OnvifBase64, RejectsMalformedText) {
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zg=", "Zg==Zg=="}) EXPECT_FALSE(base64_decode(bad)) << bad;
    EXPECT_EQ(base64_decode(" Zm9v\r\nYmFy "), "foobar");
}

// The edges where OpenSSL's block decoder and RFC 4648 part: it reads '=' as a zero digit
// anywhere, keeps the padding's zero bytes, skips only leading blanks and drops trailing
// characters that are not base64.
TEST(OnvifBase64, DecodesTheEdgesAsTheRfcSays) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"AA==", std::string(1, '\0')},
        {"AAAA", std::string(3, '\0')},
        {"Zm8=", "fo"},
        {"Zh==", "f"},  // unused low bits are not checked
        {"+/+/", "\xfb\xff\xbf"},
        {"\tZm9v", "foo"},
        {"Zm 9v", "foo"},
        {"Zm9vYg==\r\n", "foob"},
        {"Zm=v", std::nullopt},
        {"Zg==Zm9v", std::nullopt},
        {"Zm9vY===", std::nullopt},
        {"====", std::nullopt},
        {"=", std::nullopt},
        {"Zm9v----", std::nullopt},
        {"Zm9-", std::nullopt},
        {"Zm9_", std::nullopt},
        {"Zm9\v", std::nullopt},
        {"\xc3\xa9" "AA", std::nullopt},
        {std::string("Zm\0v", 4), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(OnvifBase64, LongTextIsOneLineAndRoundTrips) {
    for (std::size_t size : {std::size_t{100}, std::size_t{3} * 1024 * 1024 + 2}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (size + 2) / 3 * 4) << size;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << size;
        EXPECT_EQ(base64_decode(text), bytes) << size;
    }
}

TEST(OnvifFormatUtc, WholeSecondsWithZ) {
    const sys_days day = year{2025} / January / 2;
    EXPECT_EQ(format_utc(day + hours{3} + minutes{4} + seconds{5} + milliseconds{999}), "2025-01-02T03:04:05Z");
    EXPECT_EQ(format_utc(sys_days{year{1970} / January / 1}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_utc(sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}),
              "2024-02-29T23:59:59Z");
}

TEST(OnvifUsernameToken, DigestInputIsNonceThenCreatedThenPassword) {
    std::string seen;
    const std::string nonce("\x01\x02\x03", 3);
    const auto created = sys_days{year{2025} / January / 1} + hours{12};
    const UsernameToken token = make_username_token("admin", "pw", nonce, created,
                                                    [&](std::string_view d) { return capture_input(d, &seen); });
    EXPECT_EQ(seen, nonce + "2025-01-01T12:00:00Z" + "pw");
    EXPECT_EQ(token.username, "admin");
    EXPECT_EQ(token.created, "2025-01-01T12:00:00Z");
    EXPECT_EQ(token.nonce, "AQID");
    EXPECT_EQ(base64_decode(token.password_digest), seen.substr(0, 20));
}

}  // namespace
}  // namespace kavrel::onvif
