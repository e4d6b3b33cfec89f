// The signed release statement: only the exact three-line form is read.
#include <gtest/gtest.h>

#include <string>

#include "update/release_statement.h"

namespace {

using kavrel::update::format_release_statement;
using kavrel::update::parse_release_statement;

// Has the shape of a SHA-256 in lowercase hex, 64 digits, which is all that the parser can check.
const std::string kSha(64, 'a');

// Reads one good text, formats the result back to the same bytes, then tries variants that each
// depart from the good text in one way, so that a wrongly accepted one points to the rule that is
// missing.
TEST(ReleaseStatement, OnlyTheExactFormIsRead) {
    const std::string good = "Kavrel-PTZ release\nversion: 1.2\nsha256: " + kSha + "\n";
    const auto statement = parse_release_statement(good);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->version, "1.2");
    EXPECT_EQ(statement->installer_sha256, kSha);
    EXPECT_EQ(format_release_statement(*statement), good);

    // The last text holds a NUL, so its length is given: 19 characters for the header line, 12 for
    // "version: 1.2", 2 for the NUL and line break, 8 for "sha256: ", 41 in all. Without it the
    // string would end at the NUL.
    const std::string refused[] = {
        "",
        "Kavrel-PTZ release\nversion: 1.2\nsha256: " + kSha,                   // no last line break
        "Kavrel-PTZ release\r\nversion: 1.2\r\nsha256: " + kSha + "\r\n",      // CR LF
        "Kavrel-PTZ release\nversion: 1.2\nsha256: " + kSha + "\n\n",          // more after it
        "Kavrel-PTZ release\nsha256: " + kSha + "\nversion: 1.2\n",            // another order
        "kavrel-ptz release\nversion: 1.2\nsha256: " + kSha + "\n",            // another header
        "Kavrel-PTZ release\nversion: 1.2-beta\nsha256: " + kSha + "\n",       // not a version text
        "Kavrel-PTZ release\nversion: <b>1.2</b>\nsha256: " + kSha + "\n",
        "Kavrel-PTZ release\nversion: \nsha256: " + kSha + "\n",
        "Kavrel-PTZ release\nversion:  1.2\nsha256: " + kSha + "\n",           // two blanks
        "Kavrel-PTZ release\nversion: 1.2\nsha256: " + std::string(63, 'a') + "\n",
        "Kavrel-PTZ release\nversion: 1.2\nsha256: " + std::string(64, 'A') + "\n",  // uppercase
        "Kavrel-PTZ release\nversion: 1.2\nsha256: " + std::string(64, 'g') + "\n",
        "Kavrel-PTZ release\nversion: 1.2\nversion: 1.3\nsha256: " + kSha + "\n",
        std::string("Kavrel-PTZ release\nversion: 1.2\0\nsha256: ", 41) + kSha + "\n",
    };
    for (const std::string& text : refused) EXPECT_FALSE(parse_release_statement(text)) << text;
}

}  // namespace
