#include "display/video_label.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "display/x11_picture_window.h"

namespace kavrel {

namespace {

// The label's frame into `pixels` (the label's size, 4 bytes a pixel, Qt's RGB32 layout).
void convert(const Frame& frame, uchar* pixels, qsizetype bytes_per_line, QSize size) {
    cv::Mat view(size.height(), size.width(), CV_8UC4, pixels, static_cast<size_t>(bytes_per_line));
    frame.display_into_rgb32(view);
}

// How long a picture waits for the X server to finish reading the buffer it goes into: it
// finished two pictures ago, so waiting at all means the server is stuck.
constexpr std::chrono::milliseconds kBufferWait{40};

}  // namespace

VideoLabel::VideoLabel(QWidget* parent) : QLabel(parent) {}

VideoLabel::~VideoLabel() {
    // The notifier watches the connection's socket: gone before the connection closes it.
    delete own_window_events_;
}

bool VideoLabel::show_frame(const Frame& frame) {
    // From the first picture on, the label covers all of its rectangle itself.
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) setAttribute(Qt::WA_OpaquePaintEvent);
    if (placeholder_) {
        placeholder_.reset();
        placeholder_image_ = QImage();
    }
    frame_ = frame;
    ++shown_;
    if (isVisible() && own_window()) return show_on_own_window(&frame, nullptr);
    repaint();
    return painted_ == shown_;
}

void VideoLabel::show_placeholder(const PicturePlaceholder& placeholder) {
    if (placeholder_ == placeholder) return;
    placeholder_ = placeholder;
    placeholder_image_ = picture_placeholder_image(size(), placeholder);
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) setAttribute(Qt::WA_OpaquePaintEvent);
    redraw_still();
}

void VideoLabel::clear_placeholder() {
    if (!placeholder_) return;
    placeholder_.reset();
    placeholder_image_ = QImage();
    if (!frame_) {
        // Back to the empty label of before the first picture.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        if (own_window_) own_window_->hide();
        update();
        return;
    }
    redraw_still();
}

void VideoLabel::redraw_still() {
    if (isVisible() && own_window()) {
        if (placeholder_) show_on_own_window(nullptr, &placeholder_image_);
        else if (frame_) show_on_own_window(&*frame_, nullptr);
        return;
    }
    update();
}

bool VideoLabel::show_on_own_window(const Frame* frame, const QImage* image) {
    if (!frame && image->size() != QSize(own_window_->width(), own_window_->height())) return false;
    if (std::uint8_t* pixels = own_window_->next_buffer(kBufferWait)) {
        if (frame) {
            convert(*frame, pixels, own_window_->stride(), size());
        } else {
            for (int y = 0; y < own_window_->height(); ++y)
                std::memcpy(pixels + static_cast<size_t>(y) * static_cast<size_t>(own_window_->stride()),
                            image->constScanLine(y), static_cast<size_t>(own_window_->stride()));
        }
        const QPoint at = place_in_window();
        if (own_window_->present(at.x(), at.y())) {
            own_window_behind_ = false;
            painted_ = shown_;
            return true;
        }
    }
    if (own_window_->failure().empty()) {
        if (!own_window_behind_)
            std::fprintf(stderr, "Live view: the X server is behind with the pictures; new ones are skipped\n");
        own_window_behind_ = true;
        return false;
    }
    stop_own_window(own_window_->failure());
    repaint();
    return painted_ == shown_;
}

X11PictureWindow* VideoLabel::own_window() {
    if (own_window_refused_) return nullptr;
    // The top-level window's X id; none yet while it was never shown.
    const WId parent = window()->internalWinId();
    if (!parent) return nullptr;
    // On a scaled screen the label's pixels are not the screen's: Qt scales the picture there.
    if (devicePixelRatio() != 1.0) {
        if (own_window_) own_window_->hide();
        return nullptr;
    }
    if (own_window_) {
        if (!own_window_->failure().empty()) {
            stop_own_window(own_window_->failure());
            return nullptr;
        }
        if (own_window_->parent() == parent && own_window_->width() == width() && own_window_->height() == height())
            return own_window_.get();
        // The toolkit made the window anew, or the label has another size.
        delete own_window_events_;
        own_window_events_ = nullptr;
        own_window_.reset();
    }
#ifndef KAVREL_X11_PICTURE_WINDOW
    own_window_refused_ = true;
    return nullptr;
#else
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        qgetenv("KAVREL_LIVE_VIEW_DRAWING") == "toolkit") {
        own_window_refused_ = true;
        return nullptr;
    }
    std::string why;
    own_window_ = X11PictureWindow::create(qEnvironmentVariable("DISPLAY").toStdString(),
                                           static_cast<std::uint32_t>(parent), width(), height(), why);
    if (!own_window_) {
        stop_own_window(why);
        return nullptr;
    }
    own_window_events_ = new QSocketNotifier(own_window_->fd(), QSocketNotifier::Read, this);
    connect(own_window_events_, &QSocketNotifier::activated, this, [this] {
        if (own_window_) own_window_->process_events();
    });
    return own_window_.get();
#endif
}

void VideoLabel::stop_own_window(const std::string& why) {
    std::fprintf(stderr, "Live view: drawn through the toolkit (%s)\n", why.c_str());
    own_window_refused_ = true;
    delete own_window_events_;
    own_window_events_ = nullptr;
    own_window_.reset();
    update();
}

bool VideoLabel::draws_on_own_window() const { return own_window_ && own_window_->shown(); }

QImage VideoLabel::drawn_on_own_window() {
    if (!draws_on_own_window() || !own_window_->shown_pixels()) return {};
    if (!own_window_->wait_drawn(std::chrono::seconds(1))) return {};
    return QImage(own_window_->shown_pixels(), own_window_->width(), own_window_->height(), own_window_->stride(),
                  QImage::Format_RGB32);
}

QPoint VideoLabel::place_in_window() const { return mapTo(window(), QPoint(0, 0)); }

void VideoLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // A notice goes to the own window as a picture would (made there if need be); it may have
    // changed while the label was hidden.
    if (placeholder_) {
        if (devicePixelRatio() == 1.0 && own_window()) show_on_own_window(nullptr, &placeholder_image_);
        return;
    }
    // The X server exposes the window again and it draws its last picture.
    if (own_window_ && own_window_->shown_pixels() && devicePixelRatio() == 1.0) {
        const QPoint at = place_in_window();
        own_window_->show_at(at.x(), at.y());
    }
}

void VideoLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (placeholder_) {
        placeholder_image_ = picture_placeholder_image(size(), *placeholder_);
        redraw_still();
    }
}

void VideoLabel::hideEvent(QHideEvent* event) {
    QLabel::hideEvent(event);
    if (own_window_) own_window_->hide();
}

void VideoLabel::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    if (own_window_ && own_window_->shown()) {
        const QPoint at = place_in_window();
        own_window_->show_at(at.x(), at.y());
    }
}

QImage VideoLabel::picture() const {
    if (!frame_) return {};
    QImage image(size(), QImage::Format_RGB32);
    convert(*frame_, image.bits(), image.bytesPerLine(), size());
    return image;
}

void VideoLabel::paintEvent(QPaintEvent* event) {
    if (!frame_ && !placeholder_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Under the label's own X window nothing of this would be seen (a grab still draws).
    if (draws_on_own_window() && painter.paintEngine() && window()->backingStore() &&
        painter.paintEngine()->paintDevice() == window()->backingStore()->paintDevice()) {
        painted_ = shown_;
        return;
    }
    if (placeholder_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, placeholder_image_);
        return;
    }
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
