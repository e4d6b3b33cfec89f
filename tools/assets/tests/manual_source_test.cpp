// The manual's header block: what fills the title page, and the mistakes that must stop the build.
#include <gtest/gtest.h>

#include "manual_source.h"

using namespace kavrel::assets;

namespace {

// Covers four rules at once: CRLF input comes out with plain line feeds, a value is split from its
// key at the first colon only, repeated notes are kept in order, and the body starts right after
// the closing dashes.
TEST(ManualSource, SplitsTheHeaderFromTheBody) {
  const auto source = parseManualSource(QStringLiteral(
      "---\r\ntitle: Kavrel-PTZ\r\nsubtitle: Instrukcja obsługi\r\nnote: pierwsza: z dwukropkiem\r\n"
      "note: druga\r\n---\r\n# Rozdział\r\nTreść\r\n"));
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->title, QStringLiteral("Kavrel-PTZ"));
  EXPECT_EQ(source->subtitle, QStringLiteral("Instrukcja obsługi"));
  EXPECT_EQ(source->notes, (QStringList{QStringLiteral("pierwsza: z dwukropkiem"), QStringLiteral("druga")}));
  EXPECT_EQ(source->body, QStringLiteral("# Rozdział\nTreść\n"));
}

// One malformed header. `mentions` is a piece of text the error message has to contain, so that a
// rejection for some other reason does not pass.
struct BadSource {
  const char* name;
  const char* text;
  const char* mentions;
};

void PrintTo(const BadSource& source, std::ostream* out) { *out << source.name; }

class ManualSourceRejects : public ::testing::TestWithParam<BadSource> {};

TEST_P(ManualSourceRejects, WithAReason) {
  QString error;
  EXPECT_FALSE(parseManualSource(QString::fromUtf8(GetParam().text), &error).has_value());
  EXPECT_TRUE(error.contains(QLatin1String(GetParam().mentions))) << error.toStdString();
}

// Lines are counted from the opening dashes: "---" is 1, "title: A" is 2 and "just text" is 3. The
// names end up in the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualSourceRejects,
    ::testing::Values(BadSource{"NoHeader", "# Rozdział\n", "begin"},
                      BadSource{"Unterminated", "---\ntitle: A\nsubtitle: B\n", "not closed"},
                      BadSource{"UnknownKey", "---\ntitle: A\nautor: B\n---\n", "autor"},
                      BadSource{"LineWithoutKey", "---\ntitle: A\njust text\n---\n", "line 3"},
                      BadSource{"NoTitle", "---\nsubtitle: B\n---\n# R\n", "no title"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
