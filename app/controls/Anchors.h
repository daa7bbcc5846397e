// Edge anchors of a control: anchored to an edge, it keeps its distance to that edge of the
// window as the window is resized; anchored to two opposite edges, it stretches. A control
// without anchors of its own is anchored left and top and never moves.
#pragma once

class QWidget;

namespace controls {

struct Anchors {
    bool Left = true;
    bool Top = true;
    bool Right = false;
    bool Bottom = false;

    bool operator==(const Anchors &) const = default;
};

Anchors GetAnchors(const QWidget *control);
void SetAnchors(QWidget *control, const Anchors &anchors);

// From now on, every resize of the window moves and stretches the window's controls that
// were given anchors, by how much the window's size changed.
void KeepAnchors(QWidget *window);

}  // namespace controls
