// The main run loop: GLib's default main context, whichever loop dispatches it (a GMainLoop
// of CFRunLoopRun/CFRunLoopRunInMode, or Qt's GLib event dispatcher). Only the run loop keeps
// modes: CFRunLoopRunInMode pushes a frame with its mode, and sources and timers scheduled in
// other modes wait (the mode gate). With no frame pushed the context runs in the default mode.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFRunLoop.h>

#include <glib.h>

#include <mutex>
#include <vector>

namespace cf {

class RunLoop final : public CFObject {
public:
    static constexpr CFTypeID kType = kTypeRunLoop;

    static RunLoop &Main();
    static bool IsMainThread();
    // kCFRunLoopCommonModes stands for the default mode: no other mode is common here.
    static CFStringRef Normalise(CFStringRef mode);

    GMainContext *Context() const { return g_main_context_default(); }
    CFStringRef CopyCurrentMode() const;
    CFRunLoopRunResult Run(CFStringRef mode, CFTimeInterval seconds, bool returnAfterSourceHandled);
    void Stop();
    void WakeUp();
    // Called after a source performed, for returnAfterSourceHandled.
    void NoteSourceHandled();

private:
    struct Frame;
    RunLoop() : CFObject(kType) {}

    mutable std::mutex myMutex;
    std::vector<Frame *> myFrames;  // innermost last; used on the main thread, stopped from any
};

// The source or timer behind a reference, when rl is the main run loop (there is no other).
template <class T> T *InMainRunLoop(CFRunLoopRef rl, CFTypeRef item) { return As<RunLoop>(rl) ? As<T>(item) : nullptr; }

}  // namespace cf
