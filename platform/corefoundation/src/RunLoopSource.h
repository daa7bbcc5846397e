// A version-0 run-loop source: signalled by hand from any thread, performed once per batch of
// signals on the main thread while the loop runs in one of the source's modes.
#pragma once

#include "RunLoopItem.h"

#include <CoreFoundation/CFRunLoop.h>

namespace cf {

class RunLoopSource final : public RunLoopItem {
public:
    static constexpr CFTypeID kType = kTypeRunLoopSource;

    RunLoopSource(CFIndex order, const CFRunLoopSourceContext &context);
    ~RunLoopSource() override;
    void Signal();

protected:
    bool Due(gint *) const override { return mySignalled; }
    void Fire() override;
    void Scheduled(CFStringRef mode) override;
    void Cancelled(CFStringRef mode) override;

private:
    CFRunLoopSourceContext myContext;
    std::atomic<bool> mySignalled{false};
};

}  // namespace cf
