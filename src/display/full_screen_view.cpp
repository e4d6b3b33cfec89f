#include "display/full_screen_view.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "display/video_label.h"

namespace kavrel {

namespace {

class DoubleClickWatch : public QObject {
public:
    DoubleClickWatch(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the event: the action may hide the widget that receives it.
            QTimer::singleShot(0, this, [this] { action_(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

void on_double_click(QWidget* widget, std::function<void()> action) {
    widget->installEventFilter(new DoubleClickWatch(widget, std::move(action)));
}

FullScreenView::FullScreenView(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), label_(new VideoLabel(this)) {
    setObjectName("full_screen_view");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    label_->setObjectName("full_screen_label");
    // Clicks on the picture leave the keyboard with this window.
    label_->setFocusPolicy(Qt::NoFocus);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    on_double_click(label_, [this] { emit leave_requested(); });
    on_double_click(this, [this] { emit leave_requested(); });
}

QSize FullScreenView::fitted_size(QSize source, QSize area) {
    if (source.isEmpty() || area.isEmpty()) return {};
    const qint64 sw = source.width(), sh = source.height(), aw = area.width(), ah = area.height();
    // As wide as the area when the source is wider than it (bars above and below), else as high.
    QSize fitted = sw * ah >= sh * aw ? QSize(area.width(), static_cast<int>(aw * sh / sw))
                                      : QSize(static_cast<int>(ah * sw / sh), area.height());
    return {fitted.width() & ~1, fitted.height() & ~1};
}

void FullScreenView::show_on(QScreen* screen) {
    exposed_ = false;
    if (screen) {
        setScreen(screen);
        // Where no window manager places it, the geometry does.
        setGeometry(screen->geometry());
    }
    fit();
    showFullScreen();
    // Shown again with a picture that fills the screen, the view has nothing of its own left to
    // paint (the label is opaque), so its native window's exposure says it is on screen.
    if (QWindow* window = windowHandle(); window && !watching_window_) {
        window->installEventFilter(this);
        watching_window_ = true;
    }
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

QSize FullScreenView::picture_size() const { return label_->size(); }

bool FullScreenView::show_frame(const Frame& frame) {
    const QSize source(frame.source_width(), frame.source_height());
    if (source != source_ && !source.isEmpty()) {
        source_ = source;
        fit();
    }
    if (!exposed_) {
        waiting_ = frame;
        return false;
    }
    return label_->show_frame(frame);
}

void FullScreenView::fit() {
    const QSize size = fitted_size(source_, this->size());
    if (size.isEmpty()) return;
    label_->setFixedSize(size);
    label_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void FullScreenView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    now_exposed();
}

bool FullScreenView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) now_exposed();
    return QWidget::eventFilter(watched, event);
}

void FullScreenView::now_exposed() {
    if (exposed_) return;
    exposed_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!waiting_ || !isVisible()) return;
        const Frame frame = std::move(*waiting_);
        waiting_.reset();
        label_->show_frame(frame);
    });
}

void FullScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void FullScreenView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit leave_requested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenView::closeEvent(QCloseEvent* event) {
    // Closed by the window manager (Alt+F4): the same as leaving. The application's own closing
    // (quit() closes every window first) goes ahead.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    emit leave_requested();
}

void FullScreenView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    exposed_ = false;
    waiting_.reset();
}

}  // namespace kavrel
