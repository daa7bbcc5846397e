/*
 * Converts between the framework's dates, counted in seconds since 1904, and Core Foundation
 * dates, counted in seconds since 2001 GMT. The gap between the two epochs is read once from Core
 * Foundation's exported constant and added or subtracted.
 */
#include "CFDate.h"

#include "CarbonBinding.h"

#include <CoreFoundation/CFDate.h>

#include <Once.h>

namespace CoreFoundation {
namespace {

// Seconds since 1904 counted in GMT, whatever the date's own clock.
double GMTSeconds(framework::Date date) {
    // The date is taken by value, so the caller's offset stays unchanged.
    date.SetGMTOffset(0);
    return date.TotalSeconds();
}

}  // namespace

CFDate::CFDate(double absoluteTime) : CFType(BY_NAME(CFDateCreate)(nullptr, absoluteTime), true) {}

CFDate::CFDate(const std::optional<framework::Date> &date)
    : CFDate(GMTSeconds(date.value_or(framework::Date())) - AbsoluteTimeIntervalSince1904()) {}

CFTypeID CFDate::ClassID() {
    static const CFTypeID id(CFDateGetTypeID());
    return id;
}

CFDate::operator std::optional<framework::Date>() const {
    if (IsNULL()) return std::nullopt;
    framework::Date date;
    // The new date's own offset is saved so that the result can be shown on the local clock.
    const double offset = date.GMTOffset();
    // With the offset set to 0 the seconds are set as GMT, and putting the saved offset back
    // afterwards moves the clock fields but not the moment.
    date.SetGMTOffset(0);
    date.SetTotalSeconds(AbsoluteTime() + AbsoluteTimeIntervalSince1904());
    date.SetGMTOffset(offset);
    return date;
}

double CFDate::AbsoluteTime() const {
    return IsNULL() ? 0 : BY_NAME(CFDateGetAbsoluteTime)(Held<CFDateRef>());
}

double CFDate::AbsoluteTimeIntervalSince1904() {
    static framework::Once<double> interval;
    return interval.Get([] {
        const auto *seconds = static_cast<const double *>(CarbonDataPointer("kCFAbsoluteTimeIntervalSince1904"));
        // A missing symbol gives 0, which makes both conversions treat the two epochs as the same.
        return seconds ? *seconds : 0.0;
    });
}

}  // namespace CoreFoundation
