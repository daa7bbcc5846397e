/*
 * Holds one CFString reference: construction or Adopt takes it, copies retain it, moves hand it
 * over, destruction releases it.
 */
#include "CFStringRef.h"

#include <utility>
#include <vector>

namespace framework {

// Characters cross as UTF-16 code units both ways, so no letter is lost.
CFStringRef::CFStringRef(const QString &text)
    : myString(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.utf16()), text.size())) {}

// Takes over the caller's reference without retaining it, so the destructor's release balances the
// one the caller held.
CFStringRef CFStringRef::Adopt(::CFStringRef string) {
    CFStringRef value;
    value.myString = string;
    return value;
}

CFStringRef::CFStringRef(const CFStringRef &other) : myString(other.myString) {
    if (myString) CFRetain(myString);
}

CFStringRef::CFStringRef(CFStringRef &&other) noexcept : myString(std::exchange(other.myString, nullptr)) {}

// After the swap the by-value parameter holds the old string and releases it when it leaves scope.
CFStringRef &CFStringRef::operator=(CFStringRef other) noexcept {
    std::swap(myString, other.myString);
    return *this;
}

CFStringRef::~CFStringRef() {
    if (myString) CFRelease(myString);
}

QString CFStringRef::Text() const {
    // A null string, as a moved-from value holds, reads as empty.
    if (!myString) return {};
    std::vector<UniChar> characters(CFStringGetLength(myString));
    CFStringGetCharacters(myString, CFRangeMake(0, characters.size()), characters.data());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(characters.data()), characters.size());
}

}  // namespace framework
