/*
 * Wraps Core Foundation strings and reads them as text through framework::CFStringRef.
 */
#include "CFString.h"

#include "CarbonBinding.h"

namespace CoreFoundation {

CFString::CFString(const QString &text) : CFString(framework::CFStringRef(text)) {}

CFString::CFString(const framework::CFStringRef &value) : CFType(value.Get(), false) {}

CFTypeID CFString::ClassID() {
    static const CFTypeID id(CFStringGetTypeID());
    return id;
}

CFString::operator framework::CFStringRef() const {
    if (IsNULL()) return {};
    // Adopt takes over the fresh retain, so the caller's value and this wrapper each release once.
    return framework::CFStringRef::Adopt(static_cast<::CFStringRef>(BY_NAME(CFRetain)(Reference())));
}

QString CFString::StringValue() const { return static_cast<framework::CFStringRef>(*this).Text(); }

}  // namespace CoreFoundation
