/*
 * Makes Core Foundation strings that change in place, appends text to them and changes their case
 * in place under the system locale.
 */
#include "CFMutableString.h"

#include <CoreFoundation/CFStringExtras.h>

namespace CoreFoundation {
// A maxLength of 0 sets no limit on the string's length.
CFMutableString::CFMutableString(int32_t maxLength) : CFString(CFStringCreateMutable(nullptr, maxLength), true) {}

// Starts from an empty string with no limit and appends the text, so the result is always mutable.
CFMutableString::CFMutableString(const QString &text) : CFMutableString(0) { Append(text); }

void CFMutableString::Append(const QString &text) {
    CFStringAppend(Held<CFMutableStringRef>(), framework::CFStringRef(text).Get());
}

void CFMutableString::ToUppercase() {
    // The case change is skipped when no system locale is available.
    if (CFLocaleRef locale = CFLocaleGetSystem()) CFStringUppercase(Held<CFMutableStringRef>(), locale);
}

void CFMutableString::ToLowercase() {
    if (CFLocaleRef locale = CFLocaleGetSystem()) CFStringLowercase(Held<CFMutableStringRef>(), locale);
}

}  // namespace CoreFoundation
