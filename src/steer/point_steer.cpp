// Point and steer, its face: the steer's life (made, shut down), the gestures read from the
// picture (Shift-click, a drag's box, the wheel), the box drawn while dragging, and the jobs they
// start. The move itself is in point_steer_move.cpp, its end and what it teaches in
// point_steer_settle.cpp.
#include "steer/point_steer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include "steer/picture_motion.h"
#include "steer/point_steer_internal.h"
#include "video/frame.h"

namespace kavrel::steer {
using namespace point_steer_detail;
namespace {

// Compared with |dx| + |dy|: a move by 5 and 4 pixels starts a drag, 4 and 4 is still a click.
constexpr int kDragPixels = 8;

bool is_picture(QObject* object) {
    const QString name = object->objectName();
    // eventFilter() casts the object to QWidget without a check of its own, so isWidgetType() has
    // to hold here as well as the name.
    return (name == "video_label" || name == "full_screen_label") && object->isWidgetType();
}

}  // namespace

// The box while it is drawn: a window of its own above the picture (however the picture is
// drawn: an X window of the label's own too) showing only its frame, passing input through.
class PointSteer::BoxOverlay : public QWidget {
public:
    BoxOverlay()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setObjectName("point_steer_box");
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set_box(const QRect& global) {
        setGeometry(global);
        // Leaves a ring 4 pixels wide: a box of 100 by 60 has a hole of 92 by 52. A box of 8
        // pixels or less in a direction has no hole and shows filled.
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(kFrame, kFrame, -kFrame, -kFrame))));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor("#ffa008"));
        p.setPen(Qt::black);  // seen on light and dark pictures alike
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // drawRect() with a thin pen covers one pixel more than the rectangle's width, hence the
        // uneven margins: at a width of 100 the line runs down columns 3 and 96, the innermost of
        // the frame on either side.
        p.drawRect(rect().adjusted(kFrame - 1, kFrame - 1, -kFrame, -kFrame));
    }

private:
    static constexpr int kFrame = 4;
};

PointSteer::PointSteer(CameraLookup camera, Push push, QObject* parent)
    : QObject(parent), camera_lookup_(std::move(camera)), push_(std::move(push)) {
    alive_ = std::make_shared<Alive>();
    // Cleared under its mutex in shut_down(), so a holder of this shared object can find that the
    // steer is gone.
    alive_->steer = this;
    meter_ = std::make_unique<PictureMotionMeter>([this](const Measurement& m) {
        // The meter calls on its own thread; the queued call brings the measurement, copied into
        // the lambda, to this object's thread.
        QMetaObject::invokeMethod(this, [this, m] { on_measurement(m); }, Qt::QueuedConnection);
    });
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(100);
    connect(watchdog_, &QTimer::timeout, this, [this] { check_time(); });
    stop_timer_ = new QTimer(this);
    stop_timer_->setSingleShot(true);
    stop_timer_->setTimerType(Qt::PreciseTimer);
    connect(stop_timer_, &QTimer::timeout, this, [this] {
        if (timed_stop_) {
            // Moved out and cleared before the call, so stop may set a new timed_stop_ without
            // having it wiped.
            auto stop = std::move(timed_stop_);
            timed_stop_ = nullptr;
            stop();
        }
    });
    qApp->installEventFilter(this);
}

PointSteer::~PointSteer() {
    shut_down();
    // The overlay is a window without a parent, so Qt does not delete it with the steer.
    delete box_;
}

void PointSteer::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;
    {
        std::lock_guard lock(alive_->mutex);
        alive_->steer = nullptr;
    }
    // Joins the meter's worker, so no new measurement is posted after this.
    meter_->shut_down();
    phase_ = Phase::Idle;
    watchdog_->stop();
    if (qApp) qApp->removeEventFilter(this);
}

void PointSteer::offer_frame(const Frame& frame) { meter_->offer(frame); }

// ---- gestures ----

bool PointSteer::is_pad_press(QObject* watched, QEvent* event) const {
    if (event->type() == QEvent::MouseButtonPress) {
        const QString name = watched->objectName();
        return name == "ptz_up_button" || name == "ptz_down_button" || name == "ptz_left_button" ||
               name == "ptz_right_button" || name == "zoom_in_button" || name == "zoom_out_button";
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return false;
        switch (key->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_Plus: case Qt::Key_Minus: case Qt::Key_Equal: case Qt::Key_Space:
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool PointSteer::eventFilter(QObject* watched, QEvent* event) {
    if (shut_down_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick && type != QEvent::Wheel && type != QEvent::KeyPress)
        return false;
    // The pad's press comes to its button before the pad sends anything: the steer's Stop first.
    if (busy() && is_pad_press(watched, event)) take_over();
    if (type == QEvent::KeyPress || !is_picture(watched)) return false;
    return gesture_event(static_cast<QWidget*>(watched), event);
}

bool PointSteer::gesture_event(QWidget* picture, QEvent* event) {
    const auto point_of = [picture](QPoint p) {
        // The half moves from the pixel's corner to its middle: in a picture 100 wide, pixel 0 is
        // passed as 0.5 and pixel 99 as 99.5.
        return point_on_picture(p.x() + 0.5, p.y() + 0.5, picture->width(), picture->height());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        pressed_ = true;
        dragging_ = false;
        drag_picture_ = picture;
        drag_from_ = e->position().toPoint();
        return false;  // the picture takes focus; a double-click still opens full screen
    }
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (!pressed_ || drag_picture_ != picture || !(e->buttons() & Qt::LeftButton)) return false;
        const QPoint to = e->position().toPoint();
        if (!dragging_ && (to - drag_from_).manhattanLength() > kDragPixels) dragging_ = true;
        if (dragging_) show_box(picture, drag_from_, to);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !pressed_ || drag_picture_ != picture) return false;
        pressed_ = false;
        const QPoint to = e->position().toPoint();
        if (dragging_) {
            dragging_ = false;
            hide_box();
            // box_zoom() may give nothing, and the drag then ends without a job. A drag goes
            // before Shift, which is looked at on the release of a plain click.
            if (const auto box = box_zoom(point_of(drag_from_), point_of(to))) zoom_box(*box);
        } else if (e->modifiers() & Qt::ShiftModifier) {
            steer_to(point_of(to));
        }
        return false;
    }
    case QEvent::MouseButtonDblClick:
        pressed_ = false;  // the second press of a double-click is no drag
        dragging_ = false;
        hide_box();
        return false;
    case QEvent::Wheel: {
        const auto* e = static_cast<QWheelEvent*>(event);
        const double notches = e->angleDelta().y() / 120.0;
        if (notches != 0) zoom_by(wheel_zoom(notches));
        // Taken even for a sideways turn, which gives 0 notches and no zoom, so the wheel does not
        // also reach the widget.
        return true;
    }
    default:
        return false;
    }
}

void PointSteer::show_box(QWidget* picture, QPoint from, QPoint to) {
    if (!box_) box_ = new BoxOverlay;
    const QRect area(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    // normalized() allows a drag up or to the left; the cut keeps the box on the picture when the
    // pointer leaves it with the button down.
    const QRect rect = QRect(picture->mapToGlobal(from), picture->mapToGlobal(to)).normalized().intersected(area);
    box_->set_box(rect);
    box_->show();
    box_->raise();
}

void PointSteer::hide_box() {
    if (box_) box_->hide();
}

// ---- the jobs ----

void PointSteer::steer_to(PicturePoint point) { begin(Job{point, 1.0, true, {}, 0, false, 0.0}); }

// Turns to the box's centre and zooms by its factor in one job; steer_to() starts the same kind of
// job with a factor of 1.
void PointSteer::zoom_box(const BoxZoom& box) { begin(Job{box.centre, box.zoom, true, {}, 0, false, 0.0}); }

void PointSteer::zoom_by(double factor) {
    // A notch while a wheel zoom runs adds to it.
    if (phase_ == Phase::Zooming && !job_.turn) {
        // Factors multiply: 1.5 and then 1.5 again make 2.25. A notch in another phase, or during
        // a job that also turns, goes to begin() instead.
        job_.zoom *= factor;
        return;
    }
    begin(Job{{}, factor, false, {}, 0, false, 0.0});
}

void PointSteer::take_over() {
    if (!busy()) return;
    // The Stop goes out before the pad's own command, since eventFilter() runs ahead of the
    // button. While Probing, none is sent and the job is just finished.
    if (phase_ != Phase::Probing) send_stop();
    finish(SteerOutcome::End::TakenOver);
}

}  // namespace kavrel::steer
