/*
 * Ties sources and timers to GLib: while an item is in at least one mode it owns one GSource on
 * the default context, whose Prepare and Check ask Ready and whose Dispatch calls Fire. Ready
 * joins the mode gate, the item's modes against the loop's current mode, with the subclass's Due.
 * Add, Remove and Invalidate change myModes and the GSource under myMutex, then call the Scheduled
 * and Cancelled hooks and drop GSource references after the lock is released. The GSource holds a
 * reference on the item that Finalize gives back.
 */
#include "RunLoopItem.h"

#include "RunLoop.h"

#include <algorithm>

namespace cf {

// GLib allocates this as the GSource itself (sizeof(Glue)), so a GSource pointer casts to Glue;
// base must stay first.
struct RunLoopItem::Glue {
    GSource base;
    RunLoopItem *item;
};

// A source's order becomes its GLib priority: lower runs first, as lower orders do.
RunLoopItem::RunLoopItem(CFTypeID type, CFIndex order)
    : CFObject(type), myPriority(static_cast<gint>(std::clamp<CFIndex>(order, G_PRIORITY_HIGH, G_PRIORITY_LOW))) {}

GSource *RunLoopItem::NewGSource() {
    // Static because GLib keeps a pointer to the table for as long as each source lives.
    static GSourceFuncs funcs = {Prepare, Check, Dispatch, Finalize, nullptr, nullptr};
    GSource *source = g_source_new(&funcs, sizeof(Glue));
    // The GSource's own reference to the item, given back in Finalize.
    Retain();
    reinterpret_cast<Glue *>(source)->item = this;
    g_source_set_priority(source, myPriority);
    return source;
}

// GLib calls none of these with its context locked, so they may take myMutex; and myMutex
// may be held while the context lock is taken (attach, destroy).
gboolean RunLoopItem::Prepare(GSource *source, gint *timeout) {
    *timeout = -1;
    // Starts with no time-out (-1, block indefinitely); a timer's Due lowers it to its remaining
    // milliseconds.
    return reinterpret_cast<Glue *>(source)->item->Ready(timeout);
}

gboolean RunLoopItem::Check(GSource *source) { return reinterpret_cast<Glue *>(source)->item->Ready(nullptr); }

gboolean RunLoopItem::Dispatch(GSource *source, GSourceFunc, gpointer) {
    RunLoopItem *item = reinterpret_cast<Glue *>(source)->item;
    // Validity is checked again because Invalidate may run on another thread between Check and
    // Dispatch; CONTINUE because only Remove and Invalidate take the GSource away.
    if (item->IsValid()) item->Fire();
    return G_SOURCE_CONTINUE;
}

// Runs when GLib drops the last GSource reference, and may delete the item.
void RunLoopItem::Finalize(GSource *source) { reinterpret_cast<Glue *>(source)->item->Release(); }

std::vector<CFStringRef>::const_iterator RunLoopItem::Find(CFStringRef mode) const {
    return std::find_if(myModes.begin(), myModes.end(), [&](CFStringRef m) { return CFEqual(m, mode); });
}

bool RunLoopItem::Ready(gint *timeout) const {
    if (!myValid) return false;
    // Read before myMutex is taken, so the loop's lock and the item's lock are never held together
    // here.
    CFStringRef current = RunLoop::Main().CopyCurrentMode();
    bool scheduled;
    {
        std::lock_guard lock(myMutex);
        scheduled = Find(current) != myModes.end();
    }
    CFRelease(current);
    // Due is asked only for items in the current mode, so an item in another mode adds nothing to
    // the poll time-out.
    return scheduled && Due(timeout);
}

void RunLoopItem::Add(CFStringRef mode) {
    if (!mode) return;
    // Common modes become the default mode, so adding both gives a single entry.
    mode = RunLoop::Normalise(mode);
    {
        std::lock_guard lock(myMutex);
        // Invalid items and modes already present are ignored, so Scheduled runs once per mode.
        if (!myValid || Find(mode) != myModes.end()) return;
        myModes.push_back(static_cast<CFStringRef>(CFRetain(mode)));
        // Only the first mode creates and attaches the GSource; later modes share it.
        if (!mySource) {
            mySource = NewGSource();
            g_source_attach(mySource, RunLoop::Main().Context());
        }
    }
    Scheduled(mode);
}

void RunLoopItem::Remove(CFStringRef mode) {
    if (!mode) return;
    mode = RunLoop::Normalise(mode);
    CFStringRef removed = nullptr;
    GSource *dropped = nullptr;
    {
        std::lock_guard lock(myMutex);
        auto it = Find(mode);
        if (it == myModes.end()) return;
        removed = *it;
        myModes.erase(it);
        if (myModes.empty()) {
            // Taken out under the lock, so a concurrent Add attaches a fresh GSource instead of
            // reusing the destroyed one.
            std::swap(dropped, mySource);
            g_source_destroy(dropped);
        }
    }
    Cancelled(removed);
    CFRelease(removed);
    // Last: dropping the GSource may drop the last reference to this item.
    if (dropped) g_source_unref(dropped);
}

bool RunLoopItem::Contains(CFStringRef mode) const {
    if (!mode) return false;
    mode = RunLoop::Normalise(mode);
    std::lock_guard lock(myMutex);
    return Find(mode) != myModes.end();
}

void RunLoopItem::Invalidate() {
    std::vector<CFStringRef> modes;
    GSource *dropped = nullptr;
    {
        std::lock_guard lock(myMutex);
        // exchange lets exactly one call go on; a repeated or racing call returns at once.
        if (!myValid.exchange(false)) return;
        modes.swap(myModes);
        std::swap(dropped, mySource);
        if (dropped) g_source_destroy(dropped);
    }
    for (CFStringRef mode : modes) {
        Cancelled(mode);
        CFRelease(mode);
    }
    if (dropped) g_source_unref(dropped);
}

}  // namespace cf
