// Strings inside the library: the object behind CFStringRef, and the conversions between
// UTF-16 code units and the encodings that strings are made from and written to.
// Other parts of the library (property lists, URLs, preferences, bundles) use these helpers.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include <optional>
#include <string>
#include <string_view>

struct __CFString final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeString;
    __CFString(std::u16string units, bool mutableString)
        : CFObject(kType), text(std::move(units)), isMutable(mutableString) {}

    bool Equal(const CFObject &other) const override;
    CFHashCode Hash() const override;
    std::string Describe() const override;
    bool IsMutable() const override { return isMutable; }

    std::u16string text;
    const bool isMutable;
};

namespace cf {

// Decodes bytes of the encoding into UTF-16; false when they are not valid in it. With
// external representation a byte-order mark is honoured and dropped.
bool DecodeBytes(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool external, std::u16string &out);

// How many units from `start` one encoded character takes (2 for a surrogate pair in
// UTF-8), and its bytes; 0 units when the character has no form in the encoding.
struct EncodedChar {
    size_t units = 0;
    size_t length = 0;
    UInt8 bytes[4] = {};
};
EncodedChar EncodeChar(std::u16string_view text, size_t start, CFStringEncoding encoding);

bool IsKnownEncoding(CFStringEncoding encoding);

// UTF-8 text of a string; nothing when the string holds an unpaired surrogate.
std::optional<std::string> UTF8(CFStringRef string);
std::optional<std::string> UTF8(std::u16string_view text);

// A new string from UTF-8 text; null when the text is not valid UTF-8.
CFStringRef CreateString(std::string_view utf8);
CFMutableStringRef CreateMutableString(std::u16string units);

}  // namespace cf
