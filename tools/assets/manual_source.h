// The manual's text source: Markdown with a short header block that fills the title page.
//
//   ---
//   title: Kavrel-PTZ
//   subtitle: Instrukcja obsługi
//   note: any number of lines shown under the subtitle
//   ---
//   # First chapter
//   ...
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kavrel::assets {

struct ManualSource {
  QString title;
  QString subtitle;
  QStringList notes;
  QString body;  // Markdown after the header block
};

// Splits the header block from the body; empty when the header is missing, unterminated or has no title.
// `error` (optional) says why.
std::optional<ManualSource> parseManualSource(const QString& text, QString* error = nullptr);

}  // namespace kavrel::assets
