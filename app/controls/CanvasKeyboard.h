// What a custom-painted button does for a keyboard user, as Qt's own buttons do: it takes the
// focus with Tab, shows it with a frame in the highlight colour round its edge (its picture
// stays as it is inside), and Space, Return or Enter press it.
#pragma once

#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace controls {

inline void AcceptTabFocus(QWidget &canvas) { canvas.setFocusPolicy(Qt::TabFocus); }

inline bool IsPressKey(const QKeyEvent &event) {
    const bool plain = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

// `radius` rounds the frame's corners to the control's shape.
inline void DrawFocusFrame(const QWidget &canvas, QPainter &painter, qreal radius) {
    if (!canvas.hasFocus()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(canvas.palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(canvas.rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

}  // namespace controls
