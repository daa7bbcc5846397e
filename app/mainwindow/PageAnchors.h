// Adds or removes one edge anchor of a control, keeping its others.
#pragma once

#include "controls/Anchors.h"

namespace mainwindow {

inline void SetAnchor(QWidget *control, bool controls::Anchors::*edge, bool anchored) {
    controls::Anchors anchors = controls::GetAnchors(control);
    anchors.*edge = anchored;
    controls::SetAnchors(control, anchors);
}

}  // namespace mainwindow
