// Inside QApplication::exec the main run loop is Qt's GLib event dispatcher: sources, timers
// and message ports fire there as they do under CFRunLoopRun.
#include "RunLoopPump.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using cftest::CountingSource;

namespace {

class QtLoop : public ::testing::Test {
protected:
    // Runs the application's loop until `quit` is called, or fails after 10 seconds.
    void Exec() {
        bool timedOut = false;
        QTimer::singleShot(10000, &myApp, [&] {
            timedOut = true;
            myApp.quit();
        });
        myApp.exec();
        EXPECT_FALSE(timedOut);
    }
    static void Quit() { QCoreApplication::quit(); }

    int myArgc = 1;
    char myName[16] = "test_runloop_qt";
    char *myArgv[2] = {myName, nullptr};
    QApplication myApp{myArgc, myArgv};
};

TEST_F(QtLoop, ASourceSignalledFromAWorkerPerformsOnTheGuiThread) {
    CountingSource source(0, Quit);
    source.AddTo(kCFRunLoopDefaultMode);
    std::thread worker;
    QTimer::singleShot(0, &myApp, [&] { worker = std::thread([&] { source.SignalAndWake(); }); });
    Exec();
    worker.join();
    EXPECT_EQ(source.Performs(), 1);
    EXPECT_EQ(source.Thread(), std::this_thread::get_id());
}

TEST_F(QtLoop, AnInvalidatedSourceNeverPerforms) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.Get());
    CFRunLoopSourceInvalidate(source.Get());
    QTimer::singleShot(100, &myApp, Quit);
    Exec();
    EXPECT_EQ(source.Performs(), 0);
}

TEST_F(QtLoop, AOneShotTimerFires) {
    int fired = 0;
    CFRunLoopTimerContext context{};
    context.info = &fired;
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + 0.02, 0, 0, 0,
        [](CFRunLoopTimerRef, void *info) {
            ++*static_cast<int *>(info);
            Quit();
        },
        &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopDefaultMode);
    Exec();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
    CFRelease(timer);
}

TEST_F(QtLoop, AMessageFromAWorkerReachesTheGuiThread) {
    std::thread::id receivedOn;
    CFMessagePortContext context{};
    context.info = &receivedOn;
    CFMessagePortRef port = CFMessagePortCreateLocal(
        nullptr, CFSTR("com.quorvex.test.qt-port"),
        [](CFMessagePortRef, SInt32, CFDataRef, void *info) -> CFDataRef {
            *static_cast<std::thread::id *>(info) = std::this_thread::get_id();
            Quit();
            return nullptr;
        },
        &context, nullptr);
    ASSERT_NE(port, nullptr);
    CFRunLoopSourceRef source = CFMessagePortCreateRunLoopSource(nullptr, port, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    std::thread worker([&] { CFMessagePortSendRequest(port, 0, nullptr, 1, 1, nullptr, nullptr); });
    Exec();
    worker.join();
    EXPECT_EQ(receivedOn, std::this_thread::get_id());
    CFMessagePortInvalidate(port);
    CFRelease(source);
    CFRelease(port);
}

}  // namespace
