// The label that shows the live picture: a QLabel named "video_label" of the picture's size.
// A frame is scaled and converted straight into the window's backing store when the label
// paints (no picture of its own in between, no copy), the label paints opaque (nothing
// behind it is repainted), and a new frame is painted and handed to the window system at
// once rather than at the next pass of the event loop. Where the backing store cannot be
// written directly (another pixel format, a scaled screen, a covered label), the frame is
// converted into an image first and drawn.
#pragma once

#include <QImage>
#include <QLabel>

#include <optional>

#include "camera/frame.h"

namespace kavrel {

class VideoLabel : public QLabel {
public:
    explicit VideoLabel(QWidget* parent);

    // Shows `frame` scaled to the label's size and paints it now. True when it was drawn and
    // flushed to the window system (false while the label is not on screen).
    bool show_frame(const Frame& frame);

    bool has_picture() const { return frame_.has_value(); }
    // Counts the frames shown: a new value is a new picture (0 before the first).
    quint64 picture_number() const { return shown_; }
    // The picture on show as an RGB32 image of the label's size (null before the first), made
    // on demand: the label keeps the frame, not an image.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool draw_into_backing_store(QPainter& painter, const QRegion& region);

    std::optional<Frame> frame_;
    quint64 shown_ = 0;
    quint64 painted_ = 0;
};

}  // namespace kavrel
