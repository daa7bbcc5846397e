/*
 * Implements timers: Due compares the atomic fire date with the current absolute time and hands
 * the remaining milliseconds to GLib's poll. Fire moves a repeating timer along its interval grid
 * before calling the callout, and invalidates a one-shot timer after it. Changing the date wakes
 * the main context so the poll time-out is computed again.
 */
#include "RunLoopTimer.h"

#include "RunLoop.h"

#include <cmath>

namespace cf {

RunLoopTimer::RunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, CFIndex order,
                           CFRunLoopTimerCallBack callout, const CFRunLoopTimerContext *context)
    : RunLoopItem(kType, order), myInterval(interval > 0 ? interval : 0), myCallout(callout), myFireDate(fireDate) {
    // With no context myContext stays zeroed, so no retain or release callback is called.
    if (context) myContext = *context;
    if (myContext.retain) myContext.info = const_cast<void *>(myContext.retain(myContext.info));
}

RunLoopTimer::~RunLoopTimer() {
    if (myContext.release) myContext.release(myContext.info);
}

void RunLoopTimer::SetNextFireDate(CFAbsoluteTime fireDate) {
    myFireDate = fireDate;
    // A loop asleep in poll computed its time-out from the old date.
    RunLoop::Main().WakeUp();
}

bool RunLoopTimer::Due(gint *timeout) const {
    const double remaining = myFireDate - CFAbsoluteTimeGetCurrent();
    // A date now or in the past fires at the next check.
    if (remaining <= 0) return true;
    if (timeout) {
        // Rounded up so poll never wakes before the date: 0.0004 s left gives 1 ms.
        const double ms = std::ceil(remaining * 1000.0);
        *timeout = ms >= G_MAXINT ? G_MAXINT : static_cast<gint>(ms);
    }
    return false;
}

void RunLoopTimer::Fire() {
    if (myInterval > 0) {
        // The next date after now on the timer's own grid; missed firings are not made up.
        const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
        const CFAbsoluteTime date = myFireDate;
        // Example: date 10, interval 3, now 17.5 gives floor(2.5) + 1 = 3, so the next date is 19
        // and the firings at 13 and 16 are skipped; firing exactly at 10 gives 13.
        myFireDate = date + myInterval * (std::floor((now - date) / myInterval) + 1);
    }
    // The date moves before the callout, so a SetNextFireDate made inside the callout wins over
    // the grid date.
    if (myCallout) myCallout(reinterpret_cast<CFRunLoopTimerRef>(this), myContext.info);
    // A one-shot timer leaves every mode once its callout has run.
    if (myInterval == 0) Invalidate();
}

}  // namespace cf

using cf::As;
using cf::RunLoopTimer;

extern "C" {

CFTypeID CFRunLoopTimerGetTypeID(void) { return RunLoopTimer::kType; }

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval, CFOptionFlags,
                                       CFIndex order, CFRunLoopTimerCallBack callout, CFRunLoopTimerContext *context) {
    // The allocator and flags are ignored.
    return reinterpret_cast<CFRunLoopTimerRef>(new RunLoopTimer(fireDate, interval, order, callout, context));
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
    if (auto *t = cf::InMainRunLoop<RunLoopTimer>(rl, timer)) t->Add(mode);
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
    if (auto *t = cf::InMainRunLoop<RunLoopTimer>(rl, timer)) t->Remove(mode);
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    if (auto *t = As<RunLoopTimer>(timer)) t->Invalidate();
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
    auto *t = As<RunLoopTimer>(timer);
    return t && t->IsValid();
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
    auto *t = As<RunLoopTimer>(timer);
    return t ? t->NextFireDate() : 0;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate) {
    if (auto *t = As<RunLoopTimer>(timer)) t->SetNextFireDate(fireDate);
}

}  // extern "C"

