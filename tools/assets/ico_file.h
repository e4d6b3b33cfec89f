// The Windows .ico container: a small header, one directory entry per image, then the images' data.
// Entries are encoded by Qt's own "ico" image plugin where it is present (32-bit DIBs, read by every Windows
// version), otherwise as PNG (read by Windows Vista and later). Qt's plugin writes one image per file, so the
// multi-size container is assembled here.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace kavrel::assets {

enum class IcoEncoding { QtDib, Png };

struct IcoEntry {
  int width = 0;
  int height = 0;
  int bitCount = 32;
  QByteArray data;  // a DIB (header, XOR and AND bitmaps) or a complete PNG file
};

// True when Qt's image plugins can write .ico files.
bool qtWritesIco();

// Encodes one image (at most 256 x 256) as a container entry; an empty `data` on failure.
IcoEntry encodeIcoEntry(const QImage& image, IcoEncoding encoding);

// Lays the entries out as one .ico file.
QByteArray assembleIco(const QList<IcoEntry>& entries);

}  // namespace kavrel::assets
