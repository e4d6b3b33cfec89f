// The live picture full screen: a black top-level window over the whole of one monitor, with
// a VideoLabel ("full_screen_label") in its middle at the largest size that keeps the
// picture's aspect ratio (black bars on the other sides). It is drawn the way the window's
// picture is (its own X window on X11). A double-click on it, or Esc, asks to leave.
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

#include "video/frame.h"

class QScreen;

namespace kavrel {

class VideoLabel;

// Calls `action` on each double-click of the left button on `widget` (the event goes on).
void on_double_click(QWidget* widget, std::function<void()> action);

class FullScreenView : public QWidget {
    Q_OBJECT

public:
    // A window of its own, owned by `owner` (the main window); not shown yet.
    explicit FullScreenView(QWidget* owner);

    // The largest even size inside `area` with the aspect ratio of `source`.
    static QSize fitted_size(QSize source, QSize area);

    // Covers `screen`, keyboard focus on this window.
    void show_on(QScreen* screen);
    // Shows `frame` fitted to the screen once the window is on screen (the first one waits for
    // that). True when it was drawn and handed to the window system.
    bool show_frame(const Frame& frame);
    VideoLabel* label() const { return label_; }
    // The size the picture is drawn at: what the reader should scale to.
    QSize picture_size() const;

signals:
    void leave_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    // The window is on the X server now: its picture window can be made.
    void now_exposed();

    VideoLabel* label_;
    QSize source_{Frame::kWidth, Frame::kHeight};  // until a picture says otherwise
    bool exposed_ = false;
    bool watching_window_ = false;  // the native window's expose events
    std::optional<Frame> waiting_;  // the picture that came before the window was on screen
};

}  // namespace kavrel
