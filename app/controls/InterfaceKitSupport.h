// The two looks an icon takes on a button: faded for a disabled button, darkened for a pressed
// one. Each answers a new picture and leaves the source exactly as it was.
#pragma once

#include "Picture.h"

namespace controls {

// Same colours, every pixel at least half transparent: the mask's levels are pressed into
// 128..255. A source without a mask counts as fully shown.
framework::PicturePtr AsDisabledIcon(const framework::Picture &source);
// Same mask, every colour channel lowered by 128 and held at 0.
framework::PicturePtr AsPressedIcon(const framework::Picture &source);

}  // namespace controls
