// A Core Foundation string that changes in place.
#pragma once

#include "CFString.h"

namespace CoreFoundation {

class CFMutableString : public CFString {
public:
    using CFString::CFString;
    explicit CFMutableString(int32_t maxLength);  // empty; 0: no limit
    explicit CFMutableString(const QString &text);
    // Would hold a string that may not change.
    explicit CFMutableString(const framework::CFStringRef &value) = delete;

    void Append(const QString &text);
    // In place, under the system locale.
    void ToUppercase();
    void ToLowercase();
};

}  // namespace CoreFoundation
