// The logo is shown at 150 x 60 on the window's cyan: it must stay legible there and nothing may be cut off.
#include <gtest/gtest.h>

#include <QPainter>
#include <QtMath>

#include "brand.h"
#include "logo.h"

using namespace kavrel::assets;

namespace {

qreal channel(int value) {
  const qreal c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}
qreal luminance(const QColor& c) {
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
qreal contrast(const QColor& a, const QColor& b) {
  const qreal la = luminance(a), lb = luminance(b);
  return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QImage asShownInWindow(const QImage& logo) {
  QImage shown(150, 60, QImage::Format_RGB32);
  shown.fill(kWindowBackground);
  QPainter p(&shown);
  p.drawImage(QRect(0, 0, 150, 60), logo.scaled(150, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  p.end();
  return shown;
}

TEST(Logo, HasTheShownAspectAndATransparentBackground) {
  const QImage logo = renderLogo();
  EXPECT_EQ(logo.size(), QSize(600, 240));
  EXPECT_TRUE(logo.hasAlphaChannel());
  for (QPoint corner : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 239), QPoint(599, 239)})
    EXPECT_EQ(logo.pixelColor(corner).alpha(), 0);
}

TEST(Logo, NothingTouchesTheEdges) {
  const QImage logo = renderLogo();
  for (int x = 0; x < logo.width(); ++x) {
    ASSERT_EQ(logo.pixelColor(x, 0).alpha(), 0) << "top edge at x=" << x;
    ASSERT_EQ(logo.pixelColor(x, logo.height() - 1).alpha(), 0) << "bottom edge at x=" << x;
  }
  for (int y = 0; y < logo.height(); ++y) {
    ASSERT_EQ(logo.pixelColor(0, y).alpha(), 0) << "left edge at y=" << y;
    ASSERT_EQ(logo.pixelColor(logo.width() - 1, y).alpha(), 0) << "right edge at y=" << y;
  }
}

TEST(Logo, StaysLegibleAtTheSizeTheWindowShowsIt) {
  const QImage shown = asShownInWindow(renderLogo());
  int strongInk = 0;
  int wordmarkInk = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (contrast(shown.pixelColor(x, y), kWindowBackground) < 7.0) continue;
      ++strongInk;
      if (x >= 55) ++wordmarkInk;  // the right part of the logo holds the word
    }
  }
  const int area = shown.width() * shown.height();
  // Thin or pale drawing would blur into the cyan when scaled down: demand a solid share of strong ink,
  // and most of it on the word.
  EXPECT_GT(strongInk, area / 10);
  EXPECT_GT(wordmarkInk, strongInk / 2);
}

}  // namespace
