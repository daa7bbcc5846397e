// The texts of the Recover page's list: names on one line, and the numbers (item sizes, the
// count of items found and the count of items selected) with the user's separators
// (thousands always grouped).
#pragma once

#include <QString>

#include <cstdint>

namespace mainwindow {

// The name whole on one line, every character that would end, break or turn the line made
// visible as a C escape, as "ls -b" shows it: "\t", "\n", "\r" and the like, "\x1B" for any
// other control, "\u202E" for a line or paragraph separator or a direction mark, and "\\"
// for a backslash, so that what is shown reads back to one name. Bytes that are not UTF-8
// already show as U+FFFD.
QString OneLineName(const QString &name);

// "1,023 bytes", "1 KB" ... "1024 KB", "1.0 MB", "1.0 GB": the unit is the largest whose
// value is at least 1; there is no singular ("1 bytes").
QString FormatBytes(double bytes);
// "No items found", "1 item found", "1,234 items found".
QString ItemCountText(int64_t count);
// "2 items selected."
QString SelectedCountText(int64_t count);

}  // namespace mainwindow
