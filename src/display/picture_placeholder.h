// What the picture area shows while no live picture is on it: a camera glyph, one line saying
// what the view waits for and, in smaller type, why no picture comes. Painted to any size, so
// the same notice fits the window's 840x580 area and a larger view of the picture.
#pragma once

#include <QImage>
#include <QString>

#include <string>

#include "display/picture_wait.h"

class QPainter;
class QRect;

namespace kavrel {

// The line for `wait` in `language` ("English"; any other is Polish). Empty for None. The
// feature's own texts: the window's text table keeps its fixed rows.
QString picture_wait_line(PictureWait wait, const std::string& language);

struct PicturePlaceholder {
    QString line;
    QString reason;  // empty when none is known
    bool operator==(const PicturePlaceholder&) const = default;
};

// Paints the notice over the whole of `area` (opaque).
void paint_picture_placeholder(QPainter& painter, const QRect& area, const PicturePlaceholder& placeholder);
// The notice as an RGB32 image of `size`.
QImage picture_placeholder_image(QSize size, const PicturePlaceholder& placeholder);

}  // namespace kavrel
