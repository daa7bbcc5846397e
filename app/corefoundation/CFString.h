// Core Foundation strings, and the layer's conversion of them to and from text.
#pragma once

#include "CFType.h"

#include <CFStringRef.h>

namespace CoreFoundation {

class CFString : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    explicit CFString(const QString &text);
    // Holds the value's string with a retain of its own; a value of no string gives a wrapper of nothing.
    explicit CFString(const framework::CFStringRef &value);

    static CFTypeID ClassID();

    // The held string with one retain for the value; no string for a wrapper of nothing.
    explicit operator framework::CFStringRef() const;
    QString StringValue() const;
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }
};

}  // namespace CoreFoundation
