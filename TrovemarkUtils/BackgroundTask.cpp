/*
 * Runs PerformTask on a pthread of its own and reports the outcome on the main thread. Run adds a
 * run-loop source to the main run loop and starts the worker; the worker stores the result, then
 * signals the source and wakes the main run loop, whose perform call hands the result to the
 * callback. Finish joins the worker before it removes the source.
 */
#include "BackgroundTask.h"

BackgroundTask::~BackgroundTask() { Finish(); }

bool BackgroundTask::Run() {
    // A second Run starts nothing and answers whether the first one started the worker.
    if (mySource || myWorkerStarted) return myWorkerStarted;
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = SourceCallback;
    mySource = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    // Without a source the worker still runs, but no completion call can come.
    if (mySource) CFRunLoopAddSource(CFRunLoopGetMain(), mySource, kCFRunLoopDefaultMode);
    myWorkerStarted = pthread_create(&myWorker, nullptr, ThreadCallback, this) == 0;
    return myWorkerStarted;
}

void BackgroundTask::Finish() {
    // A worker that never started is never joined.
    if (myWorkerStarted) {
        pthread_join(myWorker, nullptr);
        myWorkerStarted = false;
    }
    if (mySource) {
        CFRunLoopSourceInvalidate(mySource);
        CFRelease(mySource);
        mySource = nullptr;
    }
}

void *BackgroundTask::ThreadCallback(void *task) {
    static_cast<BackgroundTask *>(task)->HandleThread();
    return nullptr;
}

void BackgroundTask::HandleThread() {
    myResult = PerformTask();
    if (mySource) {
        CFRunLoopSourceSignal(mySource);
        CFRunLoopWakeUp(CFRunLoopGetMain());
    }
}

void BackgroundTask::SourceCallback(void *task) { static_cast<BackgroundTask *>(task)->HandleSource(); }

// Nothing of the task is touched after the callback: it may destroy the task.
void BackgroundTask::HandleSource() {
    if (myCallback) myCallback(this, myResult);
}
