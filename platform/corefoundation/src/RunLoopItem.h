// What version-0 sources and timers share: the modes of the main run loop they are scheduled
// in, and the GSource that stands for them on the default main context while they are in at
// least one mode. The GSource holds a reference to its item, so an item scheduled in a mode
// lives at least until it is removed from it or invalidated.
#pragma once

#include "Runtime.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace cf {

class RunLoopItem : public CFObject {
public:
    void Add(CFStringRef mode);
    void Remove(CFStringRef mode);
    bool Contains(CFStringRef mode) const;
    // Removes the item from every mode for good: whatever was due never fires.
    void Invalidate();
    bool IsValid() const { return myValid; }

protected:
    RunLoopItem(CFTypeID type, CFIndex order);
    // Whether the item is due now; when it is not and will be later, sets *timeout (when
    // given) to the milliseconds until then.
    virtual bool Due(gint *timeout) const = 0;
    virtual void Fire() = 0;
    virtual void Scheduled(CFStringRef /*mode*/) {}
    virtual void Cancelled(CFStringRef /*mode*/) {}

private:
    struct Glue;
    static gboolean Prepare(GSource *source, gint *timeout);
    static gboolean Check(GSource *source);
    static gboolean Dispatch(GSource *source, GSourceFunc, gpointer);
    static void Finalize(GSource *source);
    // Valid, scheduled in the mode the loop runs in now, and due.
    bool Ready(gint *timeout) const;
    GSource *NewGSource();
    std::vector<CFStringRef>::const_iterator Find(CFStringRef mode) const;  // under myMutex

    const gint myPriority;
    mutable std::mutex myMutex;
    std::vector<CFStringRef> myModes;  // retained, normalised
    GSource *mySource = nullptr;       // attached while myModes is not empty
    std::atomic<bool> myValid{true};
};

}  // namespace cf
