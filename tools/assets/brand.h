// Colours and typefaces shared by the icon, the logo and the manual, so the three read as one family.
#pragma once

#include <QColor>
#include <QString>

namespace kavrel::assets {

// The window's background is a light cyan; deep navy ink and the menu bar's red sit well on it.
inline const QColor kInk{0x0d, 0x2c, 0x54};
inline const QColor kInkLight{0x1f, 0x4e, 0x8c};
inline const QColor kAccent{0xff, 0x00, 0x33};
inline const QColor kLensDark{0x07, 0x14, 0x26};
inline const QColor kWindowBackground{0x99, 0xff, 0xff};
inline const QColor kPaper{0xff, 0xff, 0xff};

// fonts-dejavu-core: covers every Polish letter and is installed by scripts/deps.
inline const QString kSansFamily = QStringLiteral("DejaVu Sans");
inline const QString kMonoFamily = QStringLiteral("DejaVu Sans Mono");

// Checked before drawing: a silent fallback font would ship a wrong logo or a manual with missing letters.
// Returns an empty text when both families resolve, else what is missing.
QString missingFonts();

}  // namespace kavrel::assets
