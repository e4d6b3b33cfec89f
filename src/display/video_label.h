// The label that shows the live picture: a QLabel named "video_label" of the picture's size.
// A frame is scaled and converted straight into the window's backing store when the label
// paints (no picture of its own in between, no copy), the label paints opaque (nothing
// behind it is repainted), and a new frame is painted and handed to the window system at
// once rather than at the next pass of the event loop. Where the backing store cannot be
// written directly (another pixel format, a scaled screen, a covered label), the frame is
// converted into an image first and drawn.
// On X11 the picture goes instead to an X window of the label's own, placed over it and
// drawn through shared memory on a connection of its own (display/x11_picture_window.h):
// the toolkit's backing store waits for the X server before every flush, this does not.
// KAVREL_LIVE_VIEW_DRAWING=toolkit keeps the toolkit's way there too.
// While no picture comes, a notice (display/picture_placeholder.h) takes the picture's place,
// drawn the same way; the next frame replaces it.
#pragma once

#include <QImage>
#include <QLabel>

#include <memory>
#include <optional>

#include "display/picture_placeholder.h"
#include "video/frame.h"

class QSocketNotifier;

namespace kavrel {

class X11PictureWindow;

class VideoLabel : public QLabel {
public:
    explicit VideoLabel(QWidget* parent);
    ~VideoLabel() override;

    // Shows `frame` scaled to the label's size and paints it now. True when it was drawn and
    // flushed to the window system (false while the label is not on screen).
    bool show_frame(const Frame& frame);

    bool has_picture() const { return frame_.has_value(); }
    // The frame on show (nothing before the first), e.g. to show it in another label.
    const std::optional<Frame>& frame() const { return frame_; }
    // Counts the frames shown: a new value is a new picture (0 before the first).
    quint64 picture_number() const { return shown_; }
    // The picture on show as an RGB32 image of the label's size (null before the first), made
    // on demand: the label keeps the frame, not an image.
    QImage picture() const;

    // Shows `placeholder` in place of the picture until the next frame or clear_placeholder(),
    // which brings the last picture back (or the empty label before the first). Showing the
    // notice already on show does nothing.
    void show_placeholder(const PicturePlaceholder& placeholder);
    void clear_placeholder();
    const std::optional<PicturePlaceholder>& placeholder() const { return placeholder_; }
    // The notice as drawn (RGB32, the label's size); null while none is shown.
    const QImage& placeholder_image() const { return placeholder_image_; }

    // True while pictures go to the label's own X window.
    bool draws_on_own_window() const;
    // What the X server was last given to draw there, once it has drawn it (RGB32, the label's
    // size; the pixels stay valid until the next frame). Null when not drawing there.
    QImage drawn_on_own_window();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool draw_into_backing_store(QPainter& painter, const QRegion& region);
    // The label's own X window, made on first use; nullptr where the toolkit draws.
    X11PictureWindow* own_window();
    // Draws `frame`, or else `image` (RGB32 of the label's size), on the own window.
    bool show_on_own_window(const Frame* frame, const QImage* image);
    // The notice or the last picture again, where the label draws now.
    void redraw_still();
    void stop_own_window(const std::string& why);
    QPoint place_in_window() const;

    std::unique_ptr<X11PictureWindow> own_window_;
    QSocketNotifier* own_window_events_ = nullptr;
    bool own_window_refused_ = false;
    bool own_window_behind_ = false;  // said once on the console until a picture gets through

    std::optional<PicturePlaceholder> placeholder_;
    QImage placeholder_image_;

    std::optional<Frame> frame_;
    quint64 shown_ = 0;
    quint64 painted_ = 0;
};

}  // namespace kavrel
