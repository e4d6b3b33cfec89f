/*
 * Turns images into .ico directory entries and packs them into one file. encodeIcoEntry hands an
 * image to one of two encoders, which write to memory and report failure as an entry with empty
 * data. assembleIco does not look for such entries, so callers must stop or drop them first.
 */
#include "ico_file.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

namespace kavrel::assets {
namespace {

constexpr int kHeaderSize = 6;
constexpr int kEntrySize = 16;

quint16 readU16(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}
quint32 readU32(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}
void appendU8(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xff)); }
void appendU16(QByteArray& out, quint16 value) {
  uchar le[2];
  qToLittleEndian(value, le);
  out.append(reinterpret_cast<const char*>(le), 2);
}
void appendU32(QByteArray& out, quint32 value) {
  uchar le[4];
  qToLittleEndian(value, le);
  out.append(reinterpret_cast<const char*>(le), 4);
}

// Qt writes a complete single-image .ico; the entry's data is cut out of it.
IcoEntry entryFromQtIco(const QImage& image) {
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(image)) return {};
  // The length test comes first so that the reads stay inside the buffer; offset 2 holds the type,
  // 1 for an icon, and offset 4 the image count.
  if (file.size() < kHeaderSize + kEntrySize || readU16(file, 2) != 1 || readU16(file, 4) != 1) return {};
  const int entry = kHeaderSize;
  const quint32 size = readU32(file, entry + 8);
  const quint32 offset = readU32(file, entry + 12);
  // Summed in 64 bits, since two 32-bit values could wrap and pass the check.
  if (qint64(offset) + size > file.size()) return {};
  return {image.width(), image.height(), readU16(file, entry + 6), file.mid(offset, size)};
}

IcoEntry entryAsPng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) return {};
  return {image.width(), image.height(), 32, png};
}

}  // namespace

bool qtWritesIco() { return QImageWriter::supportedImageFormats().contains("ico"); }

IcoEntry encodeIcoEntry(const QImage& image, IcoEncoding encoding) {
  // The directory has one byte per side, with 0 for 256, so a larger image cannot be described.
  if (image.isNull() || image.width() > 256 || image.height() > 256) return {};
  return encoding == IcoEncoding::QtDib ? entryFromQtIco(image) : entryAsPng(image);
}

QByteArray assembleIco(const QList<IcoEntry>& entries) {
  QByteArray out;
  appendU16(out, 0);  // reserved
  appendU16(out, 1);  // type: icon
  appendU16(out, static_cast<quint16>(entries.size()));
  // Image data starts right after the directory: with seven entries, at 6 + 16 * 7 = 118.
  quint32 offset = kHeaderSize + kEntrySize * entries.size();
  for (const IcoEntry& e : entries) {
    appendU8(out, e.width >= 256 ? 0 : e.width);  // 0 stands for 256
    appendU8(out, e.height >= 256 ? 0 : e.height);
    appendU8(out, 0);  // no palette
    appendU8(out, 0);  // reserved
    appendU16(out, 1);  // colour planes
    appendU16(out, static_cast<quint16>(e.bitCount));
    appendU32(out, static_cast<quint32>(e.data.size()));
    appendU32(out, offset);
    offset += e.data.size();
  }
  // Must keep the directory's order, because the offsets were summed in it.
  for (const IcoEntry& e : entries) out.append(e.data);
  return out;
}

}  // namespace kavrel::assets
