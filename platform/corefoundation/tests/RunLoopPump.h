// What the run-loop tests share: pumping the main run loop until something happened, and a
// version-0 source that counts its performs.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace cftest {

// Runs the main run loop in the mode until the predicate holds; false after 10 seconds.
inline bool PumpUntil(const std::function<bool()> &done, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        CFRunLoopRunInMode(mode, 0.05, true);
    }
    return true;
}

// Runs the main run loop in the mode for a short while, for checking that nothing happens.
inline void PumpBriefly(CFRunLoopMode mode = kCFRunLoopDefaultMode) { CFRunLoopRunInMode(mode, 0.1, false); }

class CountingSource {
public:
    explicit CountingSource(CFIndex order = 0, std::function<void()> onPerform = {}) : myOnPerform(std::move(onPerform)) {
        CFRunLoopSourceContext context{};
        context.info = this;
        context.perform = [](void *info) {
            auto *self = static_cast<CountingSource *>(info);
            self->myThread = std::this_thread::get_id();
            ++self->myPerforms;
            if (self->myOnPerform) self->myOnPerform();
        };
        mySource = CFRunLoopSourceCreate(nullptr, order, &context);
    }
    ~CountingSource() {
        CFRunLoopSourceInvalidate(mySource);
        CFRelease(mySource);
    }
    CountingSource(const CountingSource &) = delete;
    CountingSource &operator=(const CountingSource &) = delete;

    CFRunLoopSourceRef Get() const { return mySource; }
    int Performs() const { return myPerforms; }
    std::thread::id Thread() const { return myThread; }
    void AddTo(CFRunLoopMode mode) { CFRunLoopAddSource(CFRunLoopGetMain(), mySource, mode); }
    // What a worker does when its work is done: signal, then wake the main run loop.
    void SignalAndWake() {
        CFRunLoopSourceSignal(mySource);
        CFRunLoopWakeUp(CFRunLoopGetMain());
    }

private:
    CFRunLoopSourceRef mySource;
    std::function<void()> myOnPerform;
    std::atomic<int> myPerforms{0};
    std::atomic<std::thread::id> myThread{};
};

}  // namespace cftest
