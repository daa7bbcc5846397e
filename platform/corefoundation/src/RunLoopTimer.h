// A run-loop timer: fires on the main thread at its fire date (absolute time) while the loop
// runs in one of its modes; one-shot when its interval is 0, then invalid once it has fired.
#pragma once

#include "RunLoopItem.h"

#include <CoreFoundation/CFRunLoop.h>

namespace cf {

class RunLoopTimer final : public RunLoopItem {
public:
    static constexpr CFTypeID kType = kTypeRunLoopTimer;

    RunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, CFIndex order, CFRunLoopTimerCallBack callout,
                 const CFRunLoopTimerContext *context);
    ~RunLoopTimer() override;
    CFAbsoluteTime NextFireDate() const { return myFireDate; }
    void SetNextFireDate(CFAbsoluteTime fireDate);

protected:
    bool Due(gint *timeout) const override;
    void Fire() override;

private:
    const CFTimeInterval myInterval;
    const CFRunLoopTimerCallBack myCallout;
    CFRunLoopTimerContext myContext{};
    std::atomic<CFAbsoluteTime> myFireDate;
};

}  // namespace cf
