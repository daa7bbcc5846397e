// Strings of UTF-16 code units for property tests of text that travels through files: every
// unit is possible, and the ones that break writers and readers (controls, lone surrogates,
// U+FFFE, U+FFFF, markup characters, the text of escapes) come often.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// `count` strings of up to `maxLength` units, the same for the same seed.
std::vector<std::u16string> UnitStrings(uint32_t seed, size_t count, size_t maxLength);

}  // namespace testsupport
