/*
 * Asks Qt which family each brand font request really resolves to, and lists those answered by a
 * substitute, comma-separated.
 */
#include "brand.h"

#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace kavrel::assets {

QString missingFonts() {
  QStringList missing;
  for (const QString& family : {kSansFamily, kMonoFamily}) {
    QFont font(family);
    font.setStyleHint(QFont::AnyStyle, QFont::NoFontMerging);
    if (QFontInfo(font).family() != family) missing << family;
  }
  return missing.join(QStringLiteral(", "));
}

}  // namespace kavrel::assets
