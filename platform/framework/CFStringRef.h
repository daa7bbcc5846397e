// The framework's value for a Core Foundation string and the conversions between it and text.
// A value holds one retain of its string and gives it back when it goes.
#pragma once

#include <CoreFoundation/CFString.h>

#include <QString>

namespace framework {

class CFStringRef {
public:
    CFStringRef() = default;  // holds no string
    explicit CFStringRef(const QString &text);  // a new string with the text's characters
    static CFStringRef Adopt(::CFStringRef string);  // takes over a retain the caller owns

    CFStringRef(const CFStringRef &other);
    CFStringRef(CFStringRef &&other) noexcept;
    CFStringRef &operator=(CFStringRef other) noexcept;
    ~CFStringRef();

    ::CFStringRef Get() const { return myString; }
    // The string's characters; empty text for no string.
    QString Text() const;

private:
    ::CFStringRef myString = nullptr;
};

}  // namespace framework
