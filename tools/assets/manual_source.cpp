/*
 * Walks the text line by line with one index: the lines between the two '---' markers fill the
 * title fields, everything after them becomes the body, and the first broken rule ends the parse
 * through fail().
 */
#include "manual_source.h"

namespace kavrel::assets {
namespace {

std::optional<ManualSource> fail(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

std::optional<ManualSource> parseManualSource(const QString& text, QString* error) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
    return fail(error, QStringLiteral("the source must begin with a '---' header block"));

  ManualSource source;
  qsizetype i = 1;
  for (; i < lines.size() && lines[i].trimmed() != QLatin1String("---"); ++i) {
    const QString& line = lines[i];
    if (line.trimmed().isEmpty()) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Only the first colon splits, so 'title: A: B' gives the value 'A: B'; -1 means no colon and
    // 0 an empty key, and both are refused.
    if (colon <= 0) return fail(error, QStringLiteral("header line %1 has no 'key:'").arg(i + 1));
    const QString key = line.left(colon).trimmed();
    const QString value = line.mid(colon + 1).trimmed();
    if (key == QLatin1String("title")) source.title = value;
    else if (key == QLatin1String("subtitle")) source.subtitle = value;
    else if (key == QLatin1String("note")) source.notes << value;
    else return fail(error, QStringLiteral("unknown header key '%1'").arg(key));
  }
  if (i >= lines.size()) return fail(error, QStringLiteral("the header block is not closed by '---'"));
  if (source.title.isEmpty()) return fail(error, QStringLiteral("the header block has no title"));
  // Index i stands on the closing marker, so later '---' lines stay in the body as Markdown.
  source.body = lines.mid(i + 1).join(QLatin1Char('\n'));
  return source;
}

}  // namespace kavrel::assets
