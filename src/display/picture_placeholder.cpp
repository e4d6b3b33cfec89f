/*
 * Paints the notice for a picture area that has no live picture, and supplies its first line in
 * Polish or English. picture_wait_line() looks the line up by wait state; the caller puts it in a
 * PicturePlaceholder with an optional reason. picture_placeholder_image() makes an image and has
 * paint_picture_placeholder() fill it, while a caller with its own painter can use that function
 * directly. Every size derives from the area's height, and the only shared state is constant
 * tables and colours.
 */
#include "display/picture_placeholder.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <algorithm>

namespace kavrel {
namespace {

struct Texts {
    PictureWait wait;
    const char* polski;
    const char* english;
};

const Texts kTexts[] = {
    {PictureWait::NotConnected, "Brak obrazu: połącz się z kamerą", "No picture: connect to a camera"},
    {PictureWait::Connecting, "Łączenie z kamerą…", "Connecting to the camera…"},
    {PictureWait::Reconnecting, "Kamera nie odpowiada: ponawiam połączenie…", "The camera does not answer: reconnecting…"},
};

// Muted: the notice must not pull the eye away from the rest of the window.
const QColor kBackground(0x2b, 0x30, 0x36);
const QColor kGlyph(0x7d, 0x87, 0x91);
const QColor kLine(0xdc, 0xe0, 0xe5);
const QColor kReason(0xa5, 0xad, 0xb5);

// A camera body with its lens and viewfinder, `width` wide, centred on `centre`.
void paint_glyph(QPainter& painter, QPointF centre, qreal width) {
    const qreal height = width * 0.62;
    const QRectF body(centre.x() - width / 2, centre.y() - height / 2, width, height);
    const qreal pen = std::max<qreal>(2, width / 16);
    painter.setPen(QPen(kGlyph, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath outline;
    outline.addRoundedRect(body, width / 10, width / 10);
    const QRectF finder(body.left() + width * 0.18, body.top() - height * 0.22, width * 0.26, height * 0.22);
    outline.addRect(finder);
    // Merges the body and the viewfinder standing on its top edge into one outline, so they are
    // stroked as a single shape.
    painter.drawPath(outline.simplified());
    const qreal lens = height * 0.30;
    painter.drawEllipse(body.center(), lens, lens);
    painter.setBrush(kGlyph);
    painter.drawEllipse(body.center(), lens * 0.35, lens * 0.35);
}

QFont font_of_height(int pixels, bool bold) {
    QFont font = QGuiApplication::font();
    // A pixel size must be above zero: in an area 26 pixels high the unit is 1 and the reason's
    // size 1 * 7 / 10 = 0, which becomes 8 here.
    font.setPixelSize(std::max(8, pixels));
    font.setBold(bold);
    return font;
}

}  // namespace

QString picture_wait_line(PictureWait wait, const std::string& language) {
    // A state without a row in kTexts ends in the empty string, so a new PictureWait value that
    // needs a line needs a row too.
    for (const Texts& texts : kTexts)
        if (texts.wait == wait) return QString::fromUtf8(language == "English" ? texts.english : texts.polski);
    return {};
}

void paint_picture_placeholder(QPainter& painter, const QRect& area, const PicturePlaceholder& placeholder) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(area, kBackground);

    // Sizes follow the area's height: 840x580 gives a 22-pixel line.
    const int unit = std::max(1, area.height() / 26);
    const int margin = unit * 2;
    const QFont line_font = font_of_height(unit, false);
    const QFont reason_font = font_of_height(unit * 7 / 10, false);
    const QFontMetrics line_metrics(line_font);
    const QFontMetrics reason_metrics(reason_font);
    const qreal glyph_width = unit * 4.5;
    const int glyph_height = static_cast<int>(glyph_width * 0.84);
    const int gap = unit;
    // The reason counts only when there is one, so the group is centred vertically either way. At
    // 840x580 the unit is 22, the glyph 99 wide and 83 high, and the reason adds 11 plus its line
    // height.
    const int block = glyph_height + gap + line_metrics.height() +
                      (placeholder.reason.isEmpty() ? 0 : unit / 2 + reason_metrics.height());
    int top = area.top() + (area.height() - block) / 2;

    // The centre lies below the middle of the glyph's height, at 0.6 of it, because the viewfinder
    // rises above the body.
    paint_glyph(painter, QPointF(area.center().x() + 0.5, top + glyph_height * 0.6), glyph_width);
    top += glyph_height + gap;

    const int text_width = std::max(1, area.width() - 2 * margin);
    painter.setFont(line_font);
    painter.setPen(kLine);
    painter.drawText(QRect(area.left() + margin, top, text_width, line_metrics.height()), Qt::AlignCenter,
                     line_metrics.elidedText(placeholder.line, Qt::ElideRight, text_width));
    top += line_metrics.height() + unit / 2;
    if (!placeholder.reason.isEmpty()) {
        painter.setFont(reason_font);
        painter.setPen(kReason);
        painter.drawText(QRect(area.left() + margin, top, text_width, reason_metrics.height()), Qt::AlignCenter,
                         reason_metrics.elidedText(placeholder.reason, Qt::ElideRight, text_width));
    }
    painter.restore();
}

QImage picture_placeholder_image(QSize size, const PicturePlaceholder& placeholder) {
    QImage image(size, QImage::Format_RGB32);
    // An empty size gives a null image, which a painter cannot draw on; the caller gets it back as
    // it is.
    if (image.isNull()) return image;
    QPainter painter(&image);
    paint_picture_placeholder(painter, image.rect(), placeholder);
    return image;
}

}  // namespace kavrel
