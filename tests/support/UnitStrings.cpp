/*
 * Builds `count` UTF-16 strings from a seed with mt19937, so the same seed gives the same strings
 * under the same standard library. Each string's length is drawn up to maxLength, then pieces are
 * added until it is reached. Each piece comes from an eight-way draw: a surrogate, a noncharacter,
 * an escape-like text, printable ASCII, a control unit, a unit from a fixed list, or any unit (two
 * of the eight ways).
 */
#include "UnitStrings.h"

#include <random>

namespace testsupport {

std::vector<std::u16string> UnitStrings(uint32_t seed, size_t count, size_t maxLength) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded \0, at which a plain literal's length would stop.
    static const std::u16string kTricky = u"\0\x01\x07\t\n\r\x1B\x1F <>&;]?#xU+\x7F\x85\xFDD0\xFEFF\xFFFD"s;
    static const std::u16string kEscapeLike[] = {u"<?char U+0007?>", u"&#x7;", u"U+FFFE", u"\\u0007"};
    std::mt19937 random(seed);
    // `n` must be positive. The answer is in 0 … n-1.
    auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    std::vector<std::u16string> strings;
    for (size_t s = 0; s < count; ++s) {
        std::u16string text;
        // Escape-like pieces are added whole, so a string can end up to 14 units longer than
        // `length`.
        const size_t length = below(maxLength + 1);
        while (text.size() < length) {
            switch (below(8)) {
            // This covers D800 to DFFF, both high and low surrogates.
            case 0: text += char16_t(0xD800 + below(0x800)); break;  // a surrogate, paired or not
            case 1: text += char16_t(0xFFFE + below(2)); break;
            case 2: text += kEscapeLike[below(std::size(kEscapeLike))]; break;
            // This is 0x20 to 0x7E, printable ASCII.
            case 3: text += char16_t(0x20 + below(0x5F)); break;
            case 4: text += char16_t(below(0x20)); break;
            case 5: text += kTricky[below(kTricky.size())]; break;
            default: text += char16_t(below(0x10000)); break;
            }
        }
        strings.push_back(text);
    }
    return strings;
}

}  // namespace testsupport
