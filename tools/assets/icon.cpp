#include "icon.h"

#include <QSaveFile>
#include <QLinearGradient>
#include <QPainter>

#include "brand.h"
#include "camera_glyph.h"
#include "ico_file.h"

namespace kavrel::assets {

const QList<int>& iconSizes() {
  static const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
  return sizes;
}

QImage renderIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);

  // Tile: rounded navy square; a 1 px inset keeps its edge from being clipped at 16 px.
  const QRectF tile = QRectF(0, 0, size, size).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal corner = size * 0.2;
  QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
  shade.setColorAt(0, kInkLight);
  shade.setColorAt(1, kInk);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRoundedRect(tile, corner, corner);

  // The mount needs 32 px to read; the pan arrow needs 48.
  const bool withMount = size >= 32;
  GlyphStyle style{kWindowBackground, kPaper, kLensDark, kAccent, withMount, size >= 48};
  const qreal margin = withMount ? size * 0.08 : size * 0.12;
  drawCameraGlyph(p, tile.adjusted(margin, margin, -margin, -margin), style);
  p.end();
  return image;
}

bool writeIconFile(const QString& path, QString* error) {
  // Title-bar sizes are DIBs, which every Windows version reads; the large ones are PNG, as Windows itself
  // ships them, which keeps the file small.
  const IcoEncoding small = qtWritesIco() ? IcoEncoding::QtDib : IcoEncoding::Png;
  QList<IcoEntry> entries;
  for (int size : iconSizes()) {
    const IcoEntry entry = encodeIcoEntry(renderIcon(size), size >= 64 ? IcoEncoding::Png : small);
    if (entry.data.isEmpty()) {
      *error = QStringLiteral("could not encode the %1 px icon image").arg(size);
      return false;
    }
    entries << entry;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(assembleIco(entries)) < 0 || !file.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool writeIconPng(int size, const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !renderIcon(size).save(&file, "PNG") || !file.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace kavrel::assets
