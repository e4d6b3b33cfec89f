// The logo "kavrel.png": the camera glyph beside the wordmark "Kavrel" on a transparent background.
// The window shows it at 150 x 60, so it is drawn at a multiple of 5:2 and kept bold enough to survive that.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

namespace kavrel::assets {

inline constexpr QSize kLogoSize{600, 240};

// Draws the logo into `box` (aspect 5:2 expected); shared by the PNG and the manual's title page.
void drawLogo(QPainter& painter, const QRectF& box);

QImage renderLogo(QSize size = kLogoSize);

bool writeLogoFile(const QString& path, QString* error);

}  // namespace kavrel::assets
