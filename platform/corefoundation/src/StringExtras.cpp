// Case mapping, the system locale and CFShow, on the public string functions.
#include "Constant.h"
#include "Runtime.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFStringExtras.h>

#include <glib.h>

#include <cstdio>
#include <vector>

struct __CFLocale final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeLocale;
    __CFLocale() : CFObject(kType) {}
    std::string Describe() const override { return "<CFLocale system>"; }
};

namespace {

cf::Constant<__CFLocale> systemLocale;

bool IsHigh(UniChar unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(UniChar unit) { return unit >= 0xDC00 && unit < 0xE000; }

void PutCharacter(std::vector<UniChar> &units, gunichar c) {
    if (c < 0x10000) {
        units.push_back(static_cast<UniChar>(c));
        return;
    }
    c -= 0x10000;
    units.push_back(static_cast<UniChar>(0xD800 + (c >> 10)));
    units.push_back(static_cast<UniChar>(0xDC00 + (c & 0x3FF)));
}

// Maps every character of the string with Unicode's simple case mapping.
void MapCase(CFMutableStringRef string, gunichar (*map)(gunichar)) {
    // The type is checked by ID, so anything that is not a string is left alone. An immutable
    // string passes this check, but CFStringReplaceAll then leaves it unchanged.
    if (CFGetTypeID(string) != CFStringGetTypeID()) return;
    const CFIndex length = CFStringGetLength(string);
    std::vector<UniChar> units(length);
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    std::vector<UniChar> mapped;
    mapped.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const UniChar unit = units[i];
        // A valid pair is joined into one code point so that characters above U+FFFF are mapped
        // too. The ++i consumes the low half.
        if (IsHigh(unit) && i + 1 < units.size() && IsLow(units[i + 1])) {
            PutCharacter(mapped, map(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00)));
        } else if (IsHigh(unit) || IsLow(unit)) {
            mapped.push_back(unit);
        } else {
            PutCharacter(mapped, map(unit));
        }
    }
    // The new text is built as a separate string, swapped in with CFStringReplaceAll, then
    // released, so the caller's string object stays the same.
    CFStringRef result = CFStringCreateWithCharacters(nullptr, mapped.data(), static_cast<CFIndex>(mapped.size()));
    CFStringReplaceAll(string, result);
    CFRelease(result);
}

}  // namespace

extern "C" {

CFLocaleRef CFLocaleGetSystem(void) { return &systemLocale.object; }

void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef) { MapCase(theString, g_unichar_toupper); }

void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef) { MapCase(theString, g_unichar_tolower); }

void CFShow(CFTypeRef obj) {
    CFStringRef description = obj ? CFCopyDescription(obj) : CFSTR("(null)");
    // With '?' as the loss byte, unpaired surrogates print as '?' instead of making the conversion
    // fail.
    CFDataRef text = CFStringCreateExternalRepresentation(nullptr, description, kCFStringEncodingUTF8, '?');
    std::fwrite(CFDataGetBytePtr(text), 1, CFDataGetLength(text), stderr);
    // Each description ends with a newline written to stderr.
    std::fputc('\n', stderr);
    CFRelease(text);
    CFRelease(description);
}

}  // extern "C"
