#include "DeletedItemTexts.h"

#include <QLocale>

#include <algorithm>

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

// A direction mark, embedding, override or isolate: each turns the text after it around.
bool IsDirectionControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString OneLineName(const QString &name) {
    // Every character escaped lies in the Basic Multilingual Plane: UTF-16 units will do.
    // The backslash itself too, or a name holding the two characters "\\n" would show as one
    // holding a line break.
    const auto escaped = [](char16_t c) {
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == u'\\' ||
               IsDirectionControl(c);
    };
    if (std::none_of(name.begin(), name.end(), [&](QChar c) { return escaped(c.unicode()); })) return name;
    static const char16_t kNamed[] = u"abtnvfr";  // \a (7) to \r (13)
    QString shown;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!escaped(u)) shown += c;
        else if (u == u'\\') shown += "\\\\";
        else if (u >= 7 && u <= 13) shown += QString("\\") + QChar(kNamed[u - 7]);
        else shown += (u < 0x100 ? "\\x" : "\\u") + QString::number(u, 16).toUpper().rightJustified(u < 0x100 ? 2 : 4, '0');
    }
    return shown;
}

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
