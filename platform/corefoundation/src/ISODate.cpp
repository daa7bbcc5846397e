/*
 * Converts between CFAbsoluteTime and ISO 8601 UTC text through integer day counts in the
 * proleptic Gregorian calendar. FormatISODate floors the time to whole seconds, splits it into
 * days and seconds since 1970 and turns the days into a date. ParseISODate reads the fields back
 * and rebuilds the day count. Fractions of a second are dropped on output and never read.
 */
#include "ISODate.h"

#include <cmath>
#include <cstdio>

namespace cf {
namespace {

// Years of up to five digits either side of year 0.
constexpr size_t kYearDigits = 5;
constexpr int64_t kLastYear = 99999;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so January and February use the previous
    // year; era is a floor division by 400 so negative years land in the right cycle.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

// Remainders of negative years are negative but still zero exactly on multiples, so this holds
// before year 0: -4 is a leap year.
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Reads `width` digits at text[at] into value.
bool Digits(std::string_view text, size_t at, size_t width, unsigned &value) {
    if (at + width > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + unsigned(text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::string> FormatISODate(CFAbsoluteTime time) {
    // Past the last year either way, yet small enough for the arithmetic below.
    if (!std::isfinite(time) || std::fabs(time) > 1e13) return std::nullopt;
    double whole = std::floor(time);
    int64_t unixSeconds = int64_t(whole) + int64_t(kCFAbsoluteTimeIntervalSince1970);
    // Division truncates toward zero, so a negative remainder borrows a day: unixSeconds -1 gives
    // day -1 and second 86399, that is 1969-12-31T23:59:59Z.
    int64_t days = unixSeconds / 86400, seconds = unixSeconds % 86400;
    if (seconds < 0) seconds += 86400, --days;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (y < -kLastYear || y > kLastYear) return std::nullopt;
    char text[64];
    // Time 0 gives unixSeconds 978307200, day 11323 and "2001-01-01T00:00:00Z"; year -1 prints as
    // "-0001".
    std::snprintf(text, sizeof text, "%s%04lld-%02u-%02uT%02u:%02u:%02uZ", y < 0 ? "-" : "",
                  static_cast<long long>(y < 0 ? -y : y), m, d, unsigned(seconds / 3600),
                  unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    return text;
}

bool CanFormatISODate(CFAbsoluteTime time) { return FormatISODate(time).has_value(); }

std::optional<CFAbsoluteTime> ParseISODate(std::string_view text) {
    if (!text.ends_with('Z')) return std::nullopt;
    text.remove_suffix(1);
    const size_t yearAt = text.starts_with('-') ? 1 : 0;
    size_t yearEnd = yearAt;
    // At most five digits are taken; a sixth is left to the field loop, which rejects it as a
    // wrong separator.
    while (yearEnd < text.size() && yearEnd - yearAt < kYearDigits && text[yearEnd] >= '0' && text[yearEnd] <= '9')
        ++yearEnd;
    unsigned yearDigits;
    if (yearEnd == yearAt || !Digits(text, yearAt, yearEnd - yearAt, yearDigits)) return std::nullopt;
    const int64_t year = yearAt ? -int64_t(yearDigits) : int64_t(yearDigits);
    // Fields after the year: separator, position past the year, lowest and highest value.
    struct Field {
        char separator;
        size_t offset;
        unsigned low, high;
    };
    static const Field fields[] = {
        {'-', 0, 1, 12}, {'-', 3, 1, 31}, {'T', 6, 0, 23}, {':', 9, 0, 59}, {':', 12, 0, 59}};
    unsigned value[5] = {1, 1, 0, 0, 0};
    size_t end = yearEnd;
    // Fields are read only while text remains, so a short form stops early with January 1 at
    // midnight as defaults; each field starts at end, which keeps text[at] in range.
    for (int i = 0; i < 5 && end < text.size(); ++i) {
        const Field &f = fields[i];
        const size_t at = yearEnd + f.offset;
        if (text[at] != f.separator || !Digits(text, at + 1, 2, value[i])) return std::nullopt;
        if (value[i] < f.low || value[i] > f.high) return std::nullopt;
        end = at + 3;
    }
    // Leftover text, or a day past the month's length, fails: "2001-02-29Z" is rejected because
    // 2001 is not a leap year.
    if (end != text.size() || value[1] > DaysInMonth(year, value[0])) return std::nullopt;
    int64_t days = DaysFromCivil(year, value[0], value[1]);
    double unixSeconds = double(days) * 86400 + value[2] * 3600.0 + value[3] * 60.0 + value[4];
    return unixSeconds - kCFAbsoluteTimeIntervalSince1970;
}

}  // namespace cf
