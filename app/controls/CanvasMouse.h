// Where a mouse report falls on a custom-painted control, in its own coordinates: both edges
// count as inside, so a point one past the right or bottom edge still is.
#pragma once

#include <QPointF>
#include <QWidget>

namespace controls {

inline bool Inside(const QWidget &canvas, QPointF point) {
    return point.x() >= 0 && point.x() <= canvas.width() && point.y() >= 0 && point.y() <= canvas.height();
}

}  // namespace controls
