// Dates of XML property lists: ISO 8601 in UTC, "2001-01-01T00:00:00Z", whole seconds.
#pragma once

#include <CoreFoundation/CFDate.h>

#include <optional>
#include <string>
#include <string_view>

namespace cf {

// Nothing for a time that is not finite or lies beyond any calendar year of four or five digits.
std::optional<std::string> FormatISODate(CFAbsoluteTime time);
// Also takes the shortened forms "YYYY", "YYYY-MM", ... "YYYY-MM-DDTHH:MM", each ending in "Z".
std::optional<CFAbsoluteTime> ParseISODate(std::string_view text);

}  // namespace cf
