// Base64 (RFC 4648) for the <data> elements of XML property lists.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cf {

// Lines of at most lineWidth characters (a multiple of 4), each ended by "\n".
std::string Base64Lines(const UInt8 *bytes, size_t length, size_t lineWidth);
// White space is skipped and padding is optional; nothing for any other stray character.
std::optional<std::vector<UInt8>> Base64Decode(std::string_view text);

}  // namespace cf
