// The version rule: a text becomes (major, minor, patch); the server's is newer when its
// triple is greater than the running version's.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "update/version.h"

namespace {

using kavrel::update::is_newer_version;
using kavrel::update::is_version_text;
using kavrel::update::kRunningVersion;
using kavrel::update::version_to_tuple;

TEST(Version, RunningVersionIsOneOne) { EXPECT_EQ(kRunningVersion, "1.1"); }

struct Case {
    const char* server;
    const char* triple;  // "" when unusable
    bool newer_than_running;
};

TEST(Version, ServerTextsAgainstTheRunningVersion) {
    const Case cases[] = {
        {"1.2", "1.2.0", true},
        {"2", "2.0.0", true},
        {"1.1.1", "1.1.1", true},
        {"1.10", "1.10.0", true},
        {"1.1", "1.1.0", false},
        {"1.1.0.7", "1.1.0", false},
        {"1.0.9", "1.0.9", false},
        {"", "", false},
        {"1..2", "", false},
        {"1.2-beta", "", false},
        // Our own: the check trims the body before it gets here, so blanks or a line break
        // left in a piece make the text unusable.
        {" 1.2", "", false},
        {"1.2 ", "", false},
        {"1.2\n", "", false},
        {"1.2.\n", "", false},
        {"0", "0.0.0", false},
        {"01.02", "1.2.0", true},
        {"1.1.0.x", "1.1.0", false},  // a fourth piece is not read
        {"1.1.x", "", false},
        {".1", "", false},
        {"1.", "", false},  // "1." + ".0.0" gives an empty second piece
        {"+2", "", false},
        {"-1", "", false},
        {"1_0", "", false},
        {"v1.2", "", false},
        {"1,2", "", false},
        // Whole numbers of any size compare as numbers, never overflow.
        {"1.99999999999999999999999999", "1.99999999999999999999999999.0", true},
        {"184467440737095516160", "184467440737095516160.0.0", true},
        {"1.1.00000000000000000000000000001", "1.1.1", true},
        {"0.99999999999999999999.99999999999999999999", "0.99999999999999999999.99999999999999999999", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("server text \"") + c.server + "\"");
        const auto triple = version_to_tuple(c.server);
        if (c.triple[0] == '\0') {
            EXPECT_FALSE(triple.has_value());
        } else {
            ASSERT_TRUE(triple.has_value());
            EXPECT_EQ(triple->parts[0] + "." + triple->parts[1] + "." + triple->parts[2], c.triple);
        }
        EXPECT_EQ(is_newer_version(kRunningVersion, c.server), c.newer_than_running);
    }
}

TEST(Version, ComparesNumberByNumberFromTheLeft) {
    EXPECT_TRUE(is_newer_version("1.9.9", "1.10"));
    EXPECT_FALSE(is_newer_version("1.10", "1.9.9"));
    EXPECT_TRUE(is_newer_version("1.1.9", "1.2.0"));
    EXPECT_FALSE(is_newer_version("2.0.0", "1.99.99"));
    EXPECT_FALSE(is_newer_version("1.2", "1.2.0"));  // equal is not newer
    EXPECT_TRUE(is_newer_version("9", "10"));         // not compared as text
    EXPECT_FALSE(is_newer_version("1.2-beta", "9"));  // an unusable running text: never newer
}

// What may be taken from outside as a version at all: digits and dots, at most 32 characters.
TEST(Version, OnlyDigitsAndDotsAreAVersionText) {
    const std::pair<std::string, bool> cases[] = {
        {"1.2", true},
        {"1.1.0.7", true},
        {"01.02", true},
        {"1..2", true},  // a version text, still unusable as a number
        {std::string(32, '9'), true},
        {std::string(33, '9'), false},
        {"1.2.0." + std::string(27, '0'), false},
        {"", false},
        {"1.2.0.<a href=\"https://example.invalid\">pobierz</a>", false},
        {"<b>1.2</b>", false},
        {"1.2 ", false},
        {"1.2\n", false},
        {"1.2-beta", false},
        {"v1.2", false},
        {"1,2", false},
        {std::string("1.2\0", 4), false},
        {"1.\xd9\xa2", false},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_version_text(text), ok) << '"' << text << '"';
}

}  // namespace
