#include "camera/video_label.h"

#include <QPaintEvent>
#include <QPainter>

namespace kavrel {

VideoLabel::VideoLabel(QWidget* parent) : QLabel(parent) {}

bool VideoLabel::show_picture(const QPixmap& picture) {
    // From the first picture on, the label covers all of its rectangle itself.
    if (!testAttribute(Qt::WA_OpaquePaintEvent) && picture.size() == size())
        setAttribute(Qt::WA_OpaquePaintEvent);
    setPixmap(picture);
    repaint();
    return painted_key_ == picture.cacheKey();
}

void VideoLabel::paintEvent(QPaintEvent* event) {
    const QPixmap picture = pixmap();
    if (picture.isNull() || picture.size() != size()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, picture);  // clipped to the region being painted
    painted_key_ = picture.cacheKey();
}

}  // namespace kavrel
