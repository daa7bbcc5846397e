// Dates of XML property lists: ISO 8601 in UTC, "2001-01-01T00:00:00Z", whole seconds. Years
// run from -99999 to 99999 in the proleptic Gregorian calendar (year 0 is 1 BC); one before 0
// carries a minus sign, as CoreFoundation-compatible readers take it.
#pragma once

#include <CoreFoundation/CFDate.h>

#include <optional>
#include <string>
#include <string_view>

namespace cf {

// At least four digits of year ("0001", "10000", "-0001"); nothing for a time that is not
// finite or lies outside those years.
std::optional<std::string> FormatISODate(CFAbsoluteTime time);
// Whether FormatISODate has a form for the time, so that a date read elsewhere can be written.
bool CanFormatISODate(CFAbsoluteTime time);
// Takes one to five digits of year after an optional minus sign, and the shortened forms
// "YYYY", "YYYY-MM", ... "YYYY-MM-DDTHH:MM", each ending in "Z".
std::optional<CFAbsoluteTime> ParseISODate(std::string_view text);

}  // namespace cf
