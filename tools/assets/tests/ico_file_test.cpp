// The .ico container must hand every size back, with its colours and transparency, to an ordinary reader
// (Qt's own, which the application uses to load the window icon).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include "ico_file.h"
#include "icon.h"

using namespace kavrel::assets;

namespace {

// A test card: four quadrants of different colours, one of them half transparent.
QImage testCard(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  const int half = size / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      QColor c = x < half ? (y < half ? QColor(255, 0, 0) : QColor(0, 0, 255))
                          : (y < half ? QColor(0, 200, 0) : QColor(20, 40, 60, 128));
      image.setPixelColor(x, y, c);
    }
  }
  return image;
}

// Goes through Qt's ico reader by name, so the file is decoded as the application would decode it.
// The device must already be open for reading. A directory entry that cannot be reached ends the
// loop, which makes the list shorter than expected rather than raising an error, so callers check
// the count or the sizes they got.
QList<QImage> readAll(QIODevice* device) {
  QImageReader reader(device, "ico");
  QList<QImage> images;
  for (int i = 0; i < reader.imageCount(); ++i) {
    if (!reader.jumpToImage(i)) break;
    images << reader.read().convertToFormat(QImage::Format_ARGB32);
  }
  return images;
}

// Small differences from rounding are allowed: 2 steps in alpha, 3 in each colour. When the
// expected pixel is fully transparent the colour channels are skipped, since nothing of them is
// visible.
void expectNear(const QColor& actual, const QColor& expected, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_NEAR(actual.alpha(), expected.alpha(), 2);
  if (expected.alpha() == 0) return;
  EXPECT_NEAR(actual.red(), expected.red(), 3);
  EXPECT_NEAR(actual.green(), expected.green(), 3);
  EXPECT_NEAR(actual.blue(), expected.blue(), 3);
}

}  // namespace

namespace kavrel::assets {
// Must sit in the namespace of the enum, because googletest finds it by argument-dependent lookup.
// It makes a failing case print a name instead of raw bytes.
void PrintTo(IcoEncoding encoding, std::ostream* out) { *out << (encoding == IcoEncoding::Png ? "PNG" : "Qt DIB"); }
}  // namespace kavrel::assets

namespace {

class IcoRoundTrip : public ::testing::TestWithParam<IcoEncoding> {};

TEST_P(IcoRoundTrip, EverySizeComesBackWithItsPixels) {
  // Qt's ico writer is an optional image plugin, so its absence skips this encoding while the PNG
  // case still runs.
  if (GetParam() == IcoEncoding::QtDib && !qtWritesIco()) GTEST_SKIP() << "Qt has no ico writer here";
  const QList<int> sizes{16, 32, 48};
  QList<IcoEntry> entries;
  for (int size : sizes) {
    entries << encodeIcoEntry(testCard(size), GetParam());
    ASSERT_FALSE(entries.last().data.isEmpty()) << size;
  }
  // QBuffer keeps a pointer to this array and does not copy it, so the array has to outlive the
  // buffer.
  QByteArray file = assembleIco(entries);
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadOnly);
  const QList<QImage> images = readAll(&buffer);
  ASSERT_EQ(images.size(), sizes.size());
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    const int s = sizes[i];
    const QImage& image = images[i];
    ASSERT_EQ(image.size(), QSize(s, s));
    // Samples lie one pixel in from each corner, well inside their quadrant: at size 16 they are 1
    // and 14, while the quadrants meet at 8.
    expectNear(image.pixelColor(1, 1), QColor(255, 0, 0), "opaque red");
    expectNear(image.pixelColor(s - 2, 1), QColor(0, 200, 0), "opaque green");
    expectNear(image.pixelColor(1, s - 2), QColor(0, 0, 255), "opaque blue");
    expectNear(image.pixelColor(s - 2, s - 2), QColor(20, 40, 60, 128), "half transparent");
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, IcoRoundTrip, ::testing::Values(IcoEncoding::QtDib, IcoEncoding::Png),
                         [](const auto& info) { return info.param == IcoEncoding::Png ? "Png" : "QtDib"; });

// The header takes 6 bytes and each directory entry 16, so the entries start at 6 and 22. Within
// an entry the width is at +0, the data length at +8 and the data offset at +12, both
// little-endian.
TEST(IcoFile, DirectoryWritesTwoHundredFiftySixAsZeroAndOffsetsFollowEachOther) {
  const QList<IcoEntry> entries{encodeIcoEntry(testCard(256), IcoEncoding::Png),
                                encodeIcoEntry(testCard(16), IcoEncoding::Png)};
  const QByteArray file = assembleIco(entries);
  // Plain char may be signed, so without the cast a byte above 127 would turn negative and spoil
  // the sums in u32.
  const auto byte = [&](int at) { return static_cast<unsigned char>(file[at]); };
  const auto u32 = [&](int at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
  EXPECT_EQ(byte(2), 1);  // type: icon
  EXPECT_EQ(byte(4), 2);  // count
  EXPECT_EQ(byte(6), 0);  // width 256 is written as 0
  EXPECT_EQ(byte(22), 16);
  // The first picture follows the directory directly: 6 + 2 * 16 = 38.
  EXPECT_EQ(u32(6 + 12), 6u + 2 * 16);
  // The second picture starts where the first one ends, and the next check has it end exactly at
  // the end of the file.
  EXPECT_EQ(u32(22 + 12), u32(6 + 12) + u32(6 + 8));
  EXPECT_EQ(u32(22 + 12) + u32(22 + 8), unsigned(file.size()));
}

// A side is stored in one byte with 0 standing for 256, so 257 is the smallest size that does not
// fit. Refusal is signalled by an entry with empty data.
TEST(IcoFile, RefusesImagesTheContainerCannotHold) {
  EXPECT_TRUE(encodeIcoEntry(QImage(), IcoEncoding::Png).data.isEmpty());
  EXPECT_TRUE(encodeIcoEntry(testCard(257), IcoEncoding::Png).data.isEmpty());
}

TEST(WindowIcon, FileHoldsTheTitleBarSizesDrawnOnARoundedTile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("48.ico"));
  QString error;
  ASSERT_TRUE(writeIconFile(path, &error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QList<int> found;
  for (const QImage& image : readAll(&file)) {
    found << image.width();
    EXPECT_EQ(image.width(), image.height());
    // Rounded corners are see-through, the middle is solid.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << image.width();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255) << image.width();
  }
  // Further sizes in the file are allowed. This also fails when nothing could be decoded, a case
  // in which the loop above checks nothing.
  for (int wanted : {16, 32, 48}) EXPECT_TRUE(found.contains(wanted)) << wanted;
}

}  // namespace
