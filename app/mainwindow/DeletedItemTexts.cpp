#include "DeletedItemTexts.h"

#include <QLocale>

namespace mainwindow {
namespace {

enum class Thousands { Grouped, Plain };

// The user's locale, with thousands grouped or not, whatever it would do by itself (the C
// locale leaves them plain).
QLocale Numbers(Thousands thousands) {
    QLocale locale;
    const QLocale::NumberOptions options = locale.numberOptions();
    locale.setNumberOptions(thousands == Thousands::Grouped ? options & ~QLocale::OmitGroupSeparator
                                                            : options | QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

QString FormatBytes(double bytes) {
    constexpr double kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    if (bytes < kKB) return Numbers(Thousands::Grouped).toString(bytes, 'f', 0) + " bytes";
    const QLocale locale = Numbers(Thousands::Plain);
    if (bytes < kMB) return locale.toString(bytes / kKB, 'f', 0) + " KB";
    if (bytes < kGB) return locale.toString(bytes / kMB, 'f', 1) + " MB";
    return locale.toString(bytes / kGB, 'f', 1) + " GB";
}

QString ItemCountText(int64_t count) {
    if (count == 0) return "No items found";
    if (count == 1) return "1 item found";
    return Numbers(Thousands::Grouped).toString(static_cast<qlonglong>(count)) + " items found";
}

QString SelectedCountText(int64_t count) { return QString::number(count) + " items selected."; }

}  // namespace mainwindow
