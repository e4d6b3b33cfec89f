// Marking where motion counts, on the picture itself: a window laid exactly over the live
// picture (in the main window or full screen) showing it with the zone grid; a click toggles a
// cell (armed cells clear, the others shaded). A right click or Esc ends; every change is told
// at once. A window of its own, because the picture is drawn on an X window of its own.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "motion/motion_detector.h"

class QTimer;

namespace kavrel::motion {

class ZoneEditor : public QWidget {
    Q_OBJECT

public:
    ZoneEditor(QWidget* picture, ZoneMask zones, QString hint);

    const ZoneMask& zones() const { return zones_; }
    // The cell under a point of this window (nothing outside the picture).
    std::optional<std::pair<int, int>> cell_at(QPoint at) const;

signals:
    void zones_changed(const kavrel::motion::ZoneMask& zones);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow_picture();

    QPointer<QWidget> picture_;
    ZoneMask zones_;
    QString hint_;
    QImage still_;
    QTimer* follow_ = nullptr;
};

}  // namespace kavrel::motion
