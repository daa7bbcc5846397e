/*
 * Turns a date's own-clock seconds into a QDateTime marked UTC, so that its fields read as the
 * date's wall clock, then formats these in the system's short style.
 */
#include "DateText.h"

#include <QLocale>

#include <cmath>

namespace framework {

QDateTime WallClock(const Date &date) {
    // floor rounds toward earlier: -0.5 seconds becomes -1, not 0.
    const double seconds = std::floor(date.TotalSeconds() - Date::kSecondsFrom1904To1970);
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

QString ShortDate(const Date &date) { return QLocale::system().toString(WallClock(date).date(), QLocale::ShortFormat); }

QString ShortTime(const Date &date) { return QLocale::system().toString(WallClock(date).time(), QLocale::ShortFormat); }

}  // namespace framework
