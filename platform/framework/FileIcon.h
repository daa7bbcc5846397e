// Small file icons as the desktop draws them, through Qt's file icon provider. Qt draws
// pictures on the GUI thread only: elsewhere, and before the GUI application exists, the
// answer is a null picture and the caller asks again later.
#pragma once

#include <QImage>

#include <string>

namespace framework {

// The icon of the item at the path (the system's bytes, which need not be UTF-8), 16 by 16
// pixels; the generic file or folder icon when the desktop has none of its own for it.
QImage FileIcon(const std::string &path);

}  // namespace framework
