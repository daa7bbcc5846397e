// Core Foundation dates, converted from and to the framework's dates across the 1904 and 2001
// epochs.
#pragma once

#include "CFType.h"

#include <Date.h>

#include <optional>

namespace CoreFoundation {

class CFDate : public CFType, public CFPropertyList {
public:
    using CFType::CFType;
    explicit CFDate(double absoluteTime);  // seconds since 1 January 2001 GMT
    // The same moment; no date means now.
    explicit CFDate(const std::optional<framework::Date> &date);

    static CFTypeID ClassID();

    // The same moment on the local clock; no date for a wrapper of nothing.
    explicit operator std::optional<framework::Date>() const;
    virtual double AbsoluteTime() const;  // 0 for a wrapper of nothing
    CFTypeRef PropertyListReference() const override { return Reference(); }

protected:
    CFTypeID Event_ClassID() const override { return ClassID(); }

private:
    static double AbsoluteTimeIntervalSince1904();
};

}  // namespace CoreFoundation
