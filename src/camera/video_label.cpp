#include "camera/video_label.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <opencv2/core.hpp>

namespace kavrel {

namespace {

// The label's frame into `pixels` (the label's size, 4 bytes a pixel, Qt's RGB32 layout).
void convert(const Frame& frame, uchar* pixels, qsizetype bytes_per_line, QSize size) {
    cv::Mat view(size.height(), size.width(), CV_8UC4, pixels, static_cast<size_t>(bytes_per_line));
    frame.display_into_rgb32(view);
}

}  // namespace

VideoLabel::VideoLabel(QWidget* parent) : QLabel(parent) {}

bool VideoLabel::show_frame(const Frame& frame) {
    // From the first picture on, the label covers all of its rectangle itself.
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) setAttribute(Qt::WA_OpaquePaintEvent);
    frame_ = frame;
    ++shown_;
    repaint();
    return painted_ == shown_;
}

QImage VideoLabel::picture() const {
    if (!frame_) return {};
    QImage image(size(), QImage::Format_RGB32);
    convert(*frame_, image.bits(), image.bytesPerLine(), size());
    return image;
}

void VideoLabel::paintEvent(QPaintEvent* event) {
    if (!frame_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (!draw_into_backing_store(painter, event->region())) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, picture());
    }
    painted_ = shown_;
}

// The raster engine paints a widget into an image (the window's backing store, or a pixmap
// when the widget is grabbed), the widget's origin at a whole-pixel offset in it. When the
// whole label is to be painted and nothing covers it, the picture is written there itself.
bool VideoLabel::draw_into_backing_store(QPainter& painter, const QRegion& region) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(device);
    if (target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Shared pixels would be copied on the first write, away from what the engine paints.
    if (!target->isDetached() || target->devicePixelRatio() != 1.0) return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return false;
    const QRect whole = rect();
    if (region != QRegion(whole) || visibleRegion() != QRegion(whole)) return false;
    const QRect place = whole.translated(qRound(transform.dx()), qRound(transform.dy()));
    if (!target->rect().contains(place)) return false;
    uchar* origin = target->bits() + place.y() * target->bytesPerLine() + place.x() * 4;
    convert(*frame_, origin, target->bytesPerLine(), whole.size());
    return true;
}

}  // namespace kavrel
