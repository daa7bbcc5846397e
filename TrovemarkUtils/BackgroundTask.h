// A file operation run on a worker thread of its own, whose outcome is reported by a
// completion callback on the main thread, from the main run loop in its default mode.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <pthread.h>

class BackgroundTask {
public:
    // The task (as the handle the library gave out) and whether the work succeeded.
    using Callback = void (*)(void *task, Boolean ok);

    explicit BackgroundTask(Callback callback) : myCallback(callback) {}
    virtual ~BackgroundTask();
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    // Does the work on the worker thread; answers its success.
    virtual bool PerformTask() = 0;
    // Puts the completion source on the main run loop and starts the worker, once;
    // false when the worker could not start.
    bool Run();

protected:
    // Waits for the worker and takes the completion source off the main run loop, so that an
    // undelivered completion never comes. Every destructor calls it before its fields go.
    void Finish();

private:
    static void *ThreadCallback(void *task);
    void HandleThread();
    static void SourceCallback(void *task);
    void HandleSource();

    bool myResult = false;
    Callback myCallback;
    pthread_t myWorker{};
    bool myWorkerStarted = false;
    CFRunLoopSourceRef mySource = nullptr;
};
