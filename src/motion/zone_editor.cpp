/*
 * Draws a still of the picture under a grid and turns clicks into changes of its own copy of the
 * zone mask. A timer keeps the window's place and the still up to date, and closes the editor once
 * the picture goes away. Each toggle repaints and then emits the whole mask, so a listener needs
 * no earlier state.
 */
#include "motion/zone_editor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "display/video_label.h"

namespace kavrel::motion {

ZoneEditor::ZoneEditor(QWidget* picture, ZoneMask zones, QString hint)
    : QWidget(picture->window(), Qt::Tool | Qt::FramelessWindowHint), picture_(picture), zones_(zones),
      hint_(std::move(hint)) {
    setObjectName("motion_zone_editor");
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    follow_ = new QTimer(this);
    connect(follow_, &QTimer::timeout, this, &ZoneEditor::follow_picture);
    follow_->start(250);
    // Called once by hand, so the window has its place and a first still before the timer first
    // fires.
    follow_picture();
}

void ZoneEditor::follow_picture() {
    // picture_ is a QPointer and turns null when the widget is destroyed, so this covers both a
    // deleted and a hidden picture.
    if (!picture_ || !picture_->isVisible()) {
        close();
        return;
    }
    const QRect place(picture_->mapToGlobal(QPoint(0, 0)), picture_->size());
    if (geometry() != place) setGeometry(place);
    if (auto* label = dynamic_cast<VideoLabel*>(picture_.data())) {
        const QImage now = label->picture();
        // When the label has no picture at the moment, the last still stays on show.
        if (!now.isNull()) still_ = now;
    }
    update();
}

std::optional<std::pair<int, int>> ZoneEditor::cell_at(QPoint at) const {
    if (!rect().contains(at) || width() <= 0 || height() <= 0) return std::nullopt;
    return std::make_pair(std::min(kZoneColumns - 1, at.x() * kZoneColumns / width()),
                          std::min(kZoneRows - 1, at.y() * kZoneRows / height()));
}

void ZoneEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (still_.isNull()) p.fillRect(rect(), Qt::black);
    else p.drawImage(rect(), still_);
    for (int row = 0; row < kZoneRows; ++row)
        for (int column = 0; column < kZoneColumns; ++column) {
            // Each size is the difference of two scaled edges, so neighbours meet without gaps
            // when the division leaves a remainder: 100 pixels over 8 columns would give edges 0,
            // 12, 25 and widths 12, 13.
            const QRect cell(column * width() / kZoneColumns, row * height() / kZoneRows,
                             (column + 1) * width() / kZoneColumns - column * width() / kZoneColumns,
                             (row + 1) * height() / kZoneRows - row * height() / kZoneRows);
            if (!zones_.armed(column, row)) p.fillRect(cell, QColor(0, 0, 0, 150));
            else p.fillRect(cell, QColor(76, 175, 80, 50));
            p.setPen(QColor(255, 255, 255, 90));
            // The outline drawn by drawRect reaches one pixel past the rectangle's width and
            // height; the cut keeps it inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    p.setPen(Qt::white);
    const QRect band(0, 0, width(), 22);
    p.fillRect(band, QColor(0, 0, 0, 170));
    p.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, hint_);
}

void ZoneEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        close();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (const auto cell = cell_at(event->position().toPoint())) {
        zones_.toggle(cell->first, cell->second);
        update();
        emit zones_changed(zones_);
    }
}

void ZoneEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kavrel::motion
