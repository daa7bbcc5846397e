/*
 * Builds a date for the present moment from the system clock.
 */
#include "Date.h"

#include <QDateTime>

namespace framework {

Date::Date() {
    const QDateTime now = QDateTime::currentDateTime();
    // Milliseconds since 1970 in UTC become seconds since 1904 in GMT.
    myGMTSeconds = now.toMSecsSinceEpoch() / 1000.0 + kSecondsFrom1904To1970;
    // offsetFromUtc is in seconds, so 7200 gives 2.0 hours.
    myGMTOffset = now.offsetFromUtc() / 3600.0;
}

}  // namespace framework
