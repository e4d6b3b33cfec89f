#include "logo.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include "brand.h"
#include "camera_glyph.h"

namespace kavrel::assets {
namespace {

// The wordmark as an outline, scaled to fill its box exactly whatever the font's metrics.
QPainterPath wordmark(const QRectF& box) {
  QFont font(kSansFamily);
  font.setBold(true);
  font.setPixelSize(100);
  font.setLetterSpacing(QFont::PercentageSpacing, 96);
  QPainterPath text;
  text.addText(0, 0, font, QStringLiteral("Kavrel"));
  const QRectF bounds = text.boundingRect();
  const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
  QTransform fit;
  fit.translate(box.left(), box.center().y() - bounds.height() * scale / 2);
  fit.scale(scale, scale);
  fit.translate(-bounds.left(), -bounds.top());
  return fit.map(text);
}

}  // namespace

void drawLogo(QPainter& painter, const QRectF& box) {
  // Layout on a 600 x 240 grid: glyph on the left, wordmark and a red rule on the right.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.topLeft());
  painter.scale(box.width() / 600.0, box.height() / 240.0);

  const GlyphStyle style{kInk, kPaper, kLensDark, kAccent, true, true};
  drawCameraGlyph(painter, QRectF(4, 20, 200, 200), style);

  const QPainterPath text = wordmark(QRectF(214, 52, 380, 112));
  painter.fillPath(text, kInk);

  // The rule picks up the red of the window's menu bar.
  const QRectF textBounds = text.boundingRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(kAccent);
  painter.drawRoundedRect(QRectF(textBounds.left() + 4, 186, textBounds.width() - 8, 14), 7, 7);
  painter.restore();
}

QImage renderLogo(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  drawLogo(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return image;
}

bool writeLogoFile(const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !renderLogo().save(&file, "PNG") || !file.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace kavrel::assets
