// The PTZ-camera glyph: a round camera head with its lens on a pan-tilt mount, drawn in vector form so the
// icon and the logo take it at any size.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kavrel::assets {

struct GlyphStyle {
  QColor body;          // head, mount and motion arc
  QColor lensRing;      // the ring around the lens
  QColor lensGlass;     // the lens itself
  QColor accent;        // the status light and the arrow heads
  bool showMount = true;       // yoke and foot; too fine below 32 px
  bool showMotionArc = true;   // the pan arrow over the head; too fine below 32 px
};

// Draws the glyph centred in `box`, keeping its square proportions.
void drawCameraGlyph(QPainter& painter, const QRectF& box, const GlyphStyle& style);

}  // namespace kavrel::assets
