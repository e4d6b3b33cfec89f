#include "camera_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace kavrel::assets {
namespace {

// The glyph is designed on a 100 x 100 grid.
constexpr qreal kGrid = 100.0;

QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
  const qreal a = qDegreesToRadians(degrees);
  return {centre.x() + radius * qCos(a), centre.y() - radius * qSin(a)};
}

void drawArrowHead(QPainter& p, QPointF tip, qreal directionDegrees, qreal size, const QColor& colour) {
  // directionDegrees: where the arrow points, counter-clockwise from +x (screen y grows downwards).
  const QPointF back1 = tip + QPointF(size * qCos(qDegreesToRadians(directionDegrees + 150)),
                                      -size * qSin(qDegreesToRadians(directionDegrees + 150)));
  const QPointF back2 = tip + QPointF(size * qCos(qDegreesToRadians(directionDegrees - 150)),
                                      -size * qSin(qDegreesToRadians(directionDegrees - 150)));
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(back1);
  head.lineTo(back2);
  head.closeSubpath();
  p.fillPath(head, colour);
}

void drawMotionArc(QPainter& p, QPointF centre, const GlyphStyle& s) {
  // A pan arrow bowed over the head, pointing both ways; one colour so it reads as a single gesture.
  const qreal radius = 42;
  const qreal from = 38, to = 142;  // degrees, counter-clockwise from the right
  const qreal headLength = 11;
  // The shaft stops short of the tips so the heads stay sharp.
  const qreal trim = qRadiansToDegrees(headLength * 0.8 / radius);
  p.setPen(QPen(s.accent, 4.5, Qt::SolidLine, Qt::FlatCap));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  p.drawArc(ring, qRound((from + trim) * 16), qRound((to - from - 2 * trim) * 16));
  // At each end the head points along the arc, away from its middle.
  drawArrowHead(p, onCircle(centre, radius, from), from - 90, headLength, s.accent);
  drawArrowHead(p, onCircle(centre, radius, to), to + 90, headLength, s.accent);
}

void drawMount(QPainter& p, QPointF headCentre, const GlyphStyle& s) {
  p.setPen(Qt::NoPen);
  p.setBrush(s.body);
  // Yoke: a cradle under the head.
  QPainterPath yoke;
  const qreal outer = 33, inner = 29;
  const QRectF outerRect(headCentre.x() - outer, headCentre.y() - outer, 2 * outer, 2 * outer);
  const QRectF innerRect(headCentre.x() - inner, headCentre.y() - inner, 2 * inner, 2 * inner);
  yoke.arcMoveTo(outerRect, 200);
  yoke.arcTo(outerRect, 200, 140);
  yoke.arcTo(innerRect, 340, -140);
  yoke.closeSubpath();
  p.drawPath(yoke);
  // Stem and foot.
  p.drawRect(QRectF(headCentre.x() - 5, headCentre.y() + 31, 10, 12));
  p.drawRoundedRect(QRectF(headCentre.x() - 22, headCentre.y() + 41, 44, 9), 4, 4);
}

void drawHead(QPainter& p, QPointF centre, qreal radius, const GlyphStyle& s) {
  p.setPen(Qt::NoPen);
  p.setBrush(s.body);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(s.lensRing);
  p.drawEllipse(centre, radius * 0.56, radius * 0.56);
  p.setBrush(s.lensGlass);
  p.drawEllipse(centre, radius * 0.40, radius * 0.40);
  // A glint keeps the lens reading as glass, not as a hole.
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(centre + QPointF(-radius * 0.15, -radius * 0.15), radius * 0.12, radius * 0.12);
  // Status light on the upper right of the head.
  p.setBrush(s.accent);
  const QPointF led = onCircle(centre, radius * 0.75, 45);
  p.drawEllipse(led, radius * 0.11, radius * 0.11);
}

}  // namespace

void drawCameraGlyph(QPainter& painter, const QRectF& box, const GlyphStyle& style) {
  const qreal side = qMin(box.width(), box.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / kGrid, side / kGrid);

  if (style.showMount || style.showMotionArc) {
    const QPointF headCentre(50, 46);
    if (style.showMotionArc) drawMotionArc(painter, headCentre, style);
    if (style.showMount) drawMount(painter, headCentre, style);
    drawHead(painter, headCentre, 26, style);
  } else {
    // Small sizes: the head alone, as large as the box allows.
    drawHead(painter, QPointF(50, 50), 46, style);
  }
  painter.restore();
}

}  // namespace kavrel::assets
