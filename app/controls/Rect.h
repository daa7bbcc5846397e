// The rectangle of a window or control as the animation kit and the settings panel see it.
// Values are stored as given: a negative width or height is a valid value (a move's delta).
#pragma once

#include <cstdint>

namespace controls {

struct Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    bool operator==(const Rect &) const = default;
};

}  // namespace controls
