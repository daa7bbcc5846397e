// Versions as bundles and feeds write them: whole numbers joined by full stops ("1.0.10").
// Missing places count as 0, so "1.0" and "1.0.0" are the same version. Anything else is not a
// version, and something that is not a version is never newer than anything.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace sparkle {

// The order of the two versions; nothing when either is not a version.
std::optional<std::strong_ordering> CompareVersions(std::string_view a, std::string_view b);

// Both are versions and the candidate is the later one.
bool IsNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace sparkle
