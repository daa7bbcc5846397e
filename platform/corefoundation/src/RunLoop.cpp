/*
 * Runs the single main run loop on GLib's default main context. Run pushes a Frame holding its
 * mode onto myFrames and iterates the context until that frame is stopped, has handled a source or
 * has timed out, then pops the frame. Nested Run calls stack their frames, and only the innermost
 * frame is seen by CopyCurrentMode, Stop and NoteSourceHandled. myMutex guards myFrames because
 * Stop and CopyCurrentMode may be called from other threads, while Run works only on the main
 * thread. The exported CFRunLoop functions all go to Main.
 */
#include "RunLoop.h"

#include <CoreFoundation/CFString.h>

#include <unistd.h>

#include <atomic>
#include <cmath>

namespace cf {

// State of one Run call; it lives on Run's stack and is reachable through myFrames only while that
// call runs. stopped and handled are atomic because they are set under myMutex while Run reads
// them without it; timedOut is written only by the deadline callback, which the same iteration
// dispatches.
struct RunLoop::Frame {
    CFStringRef mode;
    std::atomic<bool> stopped{false};
    std::atomic<bool> handled{false};
    bool timedOut = false;
};

RunLoop &RunLoop::Main() {
    // Built once by the static initialiser and made immortal, so CFRelease on the CFRunLoopRef
    // never frees it.
    static RunLoop *const loop = [] {
        auto *made = new RunLoop;
        made->MakeImmortal();
        return made;
    }();
    return *loop;
}

// The main thread's thread id equals the process id; every other thread has a different one.
bool RunLoop::IsMainThread() { return gettid() == getpid(); }

CFStringRef RunLoop::Normalise(CFStringRef mode) {
    return CFEqual(mode, kCFRunLoopCommonModes) ? kCFRunLoopDefaultMode : mode;
}

// Returns a retained string the caller must release. Outside any Run call the mode is the default
// mode, so default-mode items still fire when some other loop dispatches the context.
CFStringRef RunLoop::CopyCurrentMode() const {
    std::lock_guard lock(myMutex);
    return static_cast<CFStringRef>(CFRetain(myFrames.empty() ? kCFRunLoopDefaultMode : myFrames.back()->mode));
}

namespace {

// GLib counts timeouts in unsigned milliseconds; longer runs are cut to about 49 days.
guint Milliseconds(CFTimeInterval seconds) {
    // Rounded up so the deadline never fires early: 0.0001 s becomes 1 ms, not 0.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= G_MAXUINT ? G_MAXUINT : static_cast<guint>(ms);
}

// Records the time-out in the frame; G_SOURCE_REMOVE makes it fire only once.
gboolean MarkTimedOut(gpointer flag) {
    *static_cast<bool *>(flag) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

CFRunLoopRunResult RunLoop::Run(CFStringRef mode, CFTimeInterval seconds, bool returnAfterSourceHandled) {
    // The default context belongs to the main thread; no other thread can run it.
    if (!mode || !IsMainThread()) return kCFRunLoopRunFinished;
    // The frame retains its mode and releases it after the frame is popped; common modes are
    // stored as the default mode.
    Frame frame{static_cast<CFStringRef>(CFRetain(Normalise(mode)))};
    {
        std::lock_guard lock(myMutex);
        myFrames.push_back(&frame);
    }
    // Zero or a negative time makes one non-blocking iteration, reported as a time-out unless a
    // stop or handled source came first.
    const bool wait = seconds > 0;
    GSource *deadline = nullptr;
    if (wait) {
        deadline = g_timeout_source_new(Milliseconds(seconds));
        g_source_set_callback(deadline, MarkTimedOut, &frame.timedOut, nullptr);
        g_source_attach(deadline, Context());
    }
    CFRunLoopRunResult result;
    for (;;) {
        g_main_context_iteration(Context(), wait);
        // When several happen in one iteration, a stop wins over a handled source, which wins over
        // a time-out.
        if (frame.stopped) {
            result = kCFRunLoopRunStopped;
        } else if (returnAfterSourceHandled && frame.handled) {
            result = kCFRunLoopRunHandledSource;
        } else if (!wait || frame.timedOut) {
            result = kCFRunLoopRunTimedOut;
        } else {
            continue;
        }
        break;
    }
    // Destroyed whether or not it fired, so its callback can never write into a frame that is
    // gone.
    if (deadline) {
        g_source_destroy(deadline);
        g_source_unref(deadline);
    }
    {
        std::lock_guard lock(myMutex);
        // Nested calls always return before the outer one, so the back is this call's frame.
        myFrames.pop_back();
    }
    CFRelease(frame.mode);
    return result;
}

void RunLoop::Stop() {
    {
        std::lock_guard lock(myMutex);
        // With no Run in progress nothing is recorded, so a stop sent before Run starts is lost;
        // only the innermost Run returns.
        if (myFrames.empty()) return;
        myFrames.back()->stopped = true;
    }
    // Wakes a poll blocked inside an iteration so Run sees the flag at once.
    WakeUp();
}

void RunLoop::WakeUp() { g_main_context_wakeup(Context()); }

void RunLoop::NoteSourceHandled() {
    std::lock_guard lock(myMutex);
    // Only the innermost frame is marked; an outer Run never sees sources performed inside a
    // nested Run.
    if (!myFrames.empty()) myFrames.back()->handled = true;
}

}  // namespace cf

using cf::RunLoop;

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFTypeID CFRunLoopGetTypeID(void) { return RunLoop::kType; }

CFRunLoopRef CFRunLoopGetMain(void) { return reinterpret_cast<CFRunLoopRef>(&RunLoop::Main()); }

// Only the main thread has a run loop: workers here never run one of their own.
CFRunLoopRef CFRunLoopGetCurrent(void) { return RunLoop::IsMainThread() ? CFRunLoopGetMain() : nullptr; }

void CFRunLoopRun(void) {
    CFRunLoopRunResult result;
    do {
        // 1e10 seconds is capped to G_MAXUINT milliseconds by Milliseconds; each time-out starts
        // another slice until Stop, and off the main thread Run reports Finished at once.
        result = RunLoop::Main().Run(kCFRunLoopDefaultMode, 1.0e10, false);
    } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    return RunLoop::Main().Run(mode, seconds, returnAfterSourceHandled);
}

void CFRunLoopStop(CFRunLoopRef rl) {
    if (auto *loop = cf::As<RunLoop>(rl)) loop->Stop();
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
    if (auto *loop = cf::As<RunLoop>(rl)) loop->WakeUp();
}

CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl) {
    auto *loop = cf::As<RunLoop>(rl);
    return loop ? loop->CopyCurrentMode() : nullptr;
}

}  // extern "C"
