/*
 * Splits each version at the dots into places made only of digits, drops their leading zeros, and
 * compares place by place: the shorter number is smaller, and equal lengths compare as text. A
 * missing place compares as empty, which equals a place of zeros.
 */
#include "Version.h"

#include <algorithm>
#include <vector>

namespace sparkle {
namespace {

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The places without their leading zeros, so that numbers of any length compare as text.
std::optional<std::vector<std::string_view>> Places(std::string_view version) {
    std::vector<std::string_view> places;
    for (;;) {
        const size_t dot = version.find('.');
        std::string_view place = version.substr(0, dot);
        if (!IsDigits(place)) return std::nullopt;
        // "007" becomes "7" and "000" becomes "". For all zeros find_first_not_of gives npos, and
        // min limits the removal to the whole place.
        place.remove_prefix(std::min(place.find_first_not_of('0'), place.size()));
        places.push_back(place);
        if (dot == std::string_view::npos) return places;
        version.remove_prefix(dot + 1);
    }
}

std::strong_ordering ComparePlaces(std::string_view a, std::string_view b) {
    // Without leading zeros, more digits means a larger number: "10" beats "9" on length, and "12"
    // is below "19" by text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<std::strong_ordering> CompareVersions(std::string_view a, std::string_view b) {
    const auto left = Places(a), right = Places(b);
    if (!left || !right) return std::nullopt;
    const size_t count = std::max(left->size(), right->size());
    for (size_t i = 0; i < count; ++i) {
        const std::string_view x = i < left->size() ? (*left)[i] : "", y = i < right->size() ? (*right)[i] : "";
        if (const auto order = ComparePlaces(x, y); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

bool IsNewerVersion(std::string_view candidate, std::string_view current) {
    const auto order = CompareVersions(candidate, current);
    return order && *order > 0;
}

}  // namespace sparkle
