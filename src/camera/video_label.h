// The label that shows the live picture: a QLabel whose pixmap is the picture on screen,
// painted the short way. The picture covers the whole label, so the label paints opaque
// (nothing behind it is repainted) and draws the pixmap straight into the window's
// backing store, without the style's label drawing; a new picture is painted and handed to
// the window system at once rather than at the next pass of the event loop.
#pragma once

#include <QLabel>
#include <QPixmap>

namespace kavrel {

class VideoLabel : public QLabel {
public:
    explicit VideoLabel(QWidget* parent);

    // Sets `picture` (the label's size) as the label's pixmap and paints it now. True when it
    // was drawn and flushed to the window system (false while the label is not on screen).
    bool show_picture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 painted_key_ = 0;  // cacheKey of the pixmap last painted
};

}  // namespace kavrel
