// The desktop's general font at a size in pixels: window texts are laid out in pixels, and a
// point size would grow them past their places at the desktop's resolution.
#pragma once

#include <QFont>

namespace framework {

QFont SystemFont(int pixels, bool bold);

}  // namespace framework
