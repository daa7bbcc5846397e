/*
 * Implements version-0 sources: Signal sets mySignalled, Due reports it, and Fire clears it, calls
 * the context's perform and tells the main loop a source was handled. The context's schedule and
 * cancel callbacks follow Add, Remove and Invalidate through the Scheduled and Cancelled hooks.
 * The context's info goes through its retain callback at construction and its release callback at
 * destruction.
 */
#include "RunLoopSource.h"

#include "RunLoop.h"

namespace cf {

RunLoopSource::RunLoopSource(CFIndex order, const CFRunLoopSourceContext &context)
    : RunLoopItem(kType, order), myContext(context) {
    // info is replaced by whatever retain returns.
    if (myContext.retain) myContext.info = const_cast<void *>(myContext.retain(myContext.info));
}

RunLoopSource::~RunLoopSource() {
    if (myContext.release) myContext.release(myContext.info);
}

void RunLoopSource::Signal() {
    // Signals after Invalidate are dropped. Nothing here wakes the context, so a loop blocked in
    // poll notices the signal only after some other wake-up.
    if (IsValid()) mySignalled = true;
}

void RunLoopSource::Fire() {
    // Cleared before the perform, so a signal sent during it makes one more perform.
    if (!mySignalled.exchange(false)) return;
    if (myContext.perform) myContext.perform(myContext.info);
    // Reported only after an actual perform, which lets a Run with returnAfterSourceHandled return
    // HandledSource.
    RunLoop::Main().NoteSourceHandled();
}

void RunLoopSource::Scheduled(CFStringRef mode) {
    if (myContext.schedule) myContext.schedule(myContext.info, CFRunLoopGetMain(), mode);
}

void RunLoopSource::Cancelled(CFStringRef mode) {
    if (myContext.cancel) myContext.cancel(myContext.info, CFRunLoopGetMain(), mode);
}

}  // namespace cf

using cf::As;
using cf::RunLoopSource;

extern "C" {

CFTypeID CFRunLoopSourceGetTypeID(void) { return RunLoopSource::kType; }

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext *context) {
    // Null contexts and versions other than 0 give null.
    if (!context || context->version != 0) return nullptr;
    return reinterpret_cast<CFRunLoopSourceRef>(new RunLoopSource(order, *context));
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
    if (auto *s = As<RunLoopSource>(source)) s->Signal();
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    if (auto *s = As<RunLoopSource>(source)) s->Invalidate();
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
    auto *s = As<RunLoopSource>(source);
    return s && s->IsValid();
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    // Ignored unless rl is the main run loop and source really is a source.
    if (auto *s = cf::InMainRunLoop<RunLoopSource>(rl, source)) s->Add(mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    if (auto *s = cf::InMainRunLoop<RunLoopSource>(rl, source)) s->Remove(mode);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    auto *s = cf::InMainRunLoop<RunLoopSource>(rl, source);
    return s && s->Contains(mode);
}

}  // extern "C"
