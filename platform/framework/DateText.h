// Texts of a date: its wall clock, and its short date and time in the user's system format.
#pragma once

#include "Date.h"

#include <QDateTime>
#include <QString>

namespace framework {

// The date's wall clock: the day and time its own clock shows, as a QDateTime without offset.
QDateTime WallClock(const Date &date);

QString ShortDate(const Date &date);
QString ShortTime(const Date &date);

}  // namespace framework
