// The main run loop on GLib's default main context: version-0 sources signalled from other
// threads, the mode gate, timers, stopping and waking.
#include "RunLoopPump.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using cftest::CountingSource;
using cftest::PumpBriefly;
using cftest::PumpUntil;

namespace {

// Runs version-0 sources, timers and the run and stop calls on the main run loop. Each test adds a
// CountingSource or a TimerProbe to CFRunLoopGetMain(), signals or arms it from this thread or a
// worker, then drives the loop with CFRunLoopRunInMode, CFRunLoopRun or the PumpBriefly and
// PumpUntil helpers. The checks cover perform counts, order, the calling thread and the result the
// run call returns. kOtherMode is a second mode that is used only where a test adds something to
// it, to check that a loop running in one mode leaves the other mode's sources and timers waiting.
const CFRunLoopMode kOtherMode = CFSTR("com.quorvex.test.OtherMode");

TEST(RunLoopSource, SignalledFromAWorkerPerformsOnceOnTheMainThread) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    std::thread worker([&] { source.SignalAndWake(); });
    // A wait far longer than the test: only the wake-up makes it return in time.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 60, true), kCFRunLoopRunHandledSource);
    worker.join();
    // A brief pump after the first perform shows that no second perform was pending.
    PumpBriefly();
    EXPECT_EQ(source.Performs(), 1);
    // The perform ran on the test's thread, not on the worker that signalled.
    EXPECT_EQ(source.Thread(), std::this_thread::get_id());
}

TEST(RunLoopSource, ManySignalsBeforeTheLoopRunsMakeOnePerform) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) source.SignalAndWake();
    });
    worker.join();
    // A signal only marks the source until its perform runs, so 100 signals before the loop runs
    // come out as one perform.
    ASSERT_TRUE(PumpUntil([&] { return source.Performs() > 0; }));
    PumpBriefly();
    EXPECT_EQ(source.Performs(), 1);
}

TEST(RunLoopSource, ASignalDuringThePerformMakesOneMore) {
    CountingSource *self = nullptr;
    // The lambda needs the source it belongs to, so self is filled in just after construction.
    // Performs() already counts the current perform when the callback runs, so only the first
    // perform signals again.
    CountingSource source(0, [&] {
        if (self->Performs() == 1) CFRunLoopSourceSignal(self->Get());
    });
    self = &source;
    source.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.Get());
    // A signal raised during a perform is not lost: exactly one more perform follows, and the
    // brief pump shows no third.
    ASSERT_TRUE(PumpUntil([&] { return source.Performs() == 2; }));
    PumpBriefly();
    EXPECT_EQ(source.Performs(), 2);
}

TEST(RunLoopSource, InvalidatedBeforeDeliveryNeverPerforms) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    std::thread worker([&] { source.SignalAndWake(); });
    worker.join();
    // Invalidating drops the pending signal, removes the source from every mode, and makes later
    // signals and adds do nothing.
    CFRunLoopSourceInvalidate(source.Get());
    EXPECT_FALSE(CFRunLoopSourceIsValid(source.Get()));
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), source.Get(), kCFRunLoopDefaultMode));
    CFRunLoopSourceSignal(source.Get());
    source.AddTo(kCFRunLoopDefaultMode);  // an invalid source stays out of the loop
    PumpBriefly();
    EXPECT_EQ(source.Performs(), 0);
}

TEST(RunLoopSource, RemovedFromItsModeDoesNotPerform) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.Get());
    // A removed source is still valid, but its pending signal is never delivered.
    CFRunLoopRemoveSource(CFRunLoopGetMain(), source.Get(), kCFRunLoopDefaultMode);
    EXPECT_TRUE(CFRunLoopSourceIsValid(source.Get()));
    PumpBriefly();
    EXPECT_EQ(source.Performs(), 0);
}

// Which modes a source added in one mode performs in.
TEST(RunLoopSource, PerformsOnlyWhileTheLoopRunsInOneOfItsModes) {
    struct Case {
        CFRunLoopMode added;
        CFRunLoopMode run;
        bool performs;
    };
    // Common modes include the default mode. A custom mode only runs what was added to it.
    const Case cases[] = {
        {kCFRunLoopDefaultMode, kCFRunLoopDefaultMode, true},
        {kCFRunLoopDefaultMode, kOtherMode, false},
        {kCFRunLoopCommonModes, kCFRunLoopDefaultMode, true},
        {kOtherMode, kOtherMode, true},
        {kOtherMode, kCFRunLoopDefaultMode, false},
    };
    for (const Case &c : cases) {
        CountingSource source;
        source.AddTo(c.added);
        CFRunLoopSourceSignal(source.Get());
        // A source that should perform is pumped until it does. One that should not is pumped
        // briefly in the run mode, and its count must stay at 0.
        if (c.performs)
            EXPECT_TRUE(PumpUntil([&] { return source.Performs() == 1; }, c.run));
        else
            PumpBriefly(c.run);
        EXPECT_EQ(source.Performs(), c.performs ? 1 : 0);
    }
}

TEST(RunLoopSource, ADefaultModeSourceWaitsOutAnotherModeAndThenPerforms) {
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopMode modeSeen = nullptr;
    // Records the mode the loop is in during this perform; the copy is released after the check.
    CountingSource other(0, [&] { modeSeen = CFRunLoopCopyCurrentMode(CFRunLoopGetMain()); });
    other.AddTo(kOtherMode);
    std::thread worker([&] {
        source.SignalAndWake();
        other.SignalAndWake();
    });
    worker.join();
    // With returnAfterSourceHandled false, the run lasts the full 0.2 s and times out, and only
    // the other-mode source performs in that time.
    EXPECT_EQ(CFRunLoopRunInMode(kOtherMode, 0.2, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(source.Performs(), 0);
    EXPECT_EQ(other.Performs(), 1);
    ASSERT_NE(modeSeen, nullptr);
    EXPECT_TRUE(CFEqual(modeSeen, kOtherMode));
    CFRelease(modeSeen);
    // The default-mode signal was kept while the other mode ran, and it performs once the default
    // mode runs.
    EXPECT_TRUE(PumpUntil([&] { return source.Performs() == 1; }));
}

TEST(RunLoopSource, LowerOrdersPerformFirst) {
    std::vector<int> performed;
    CountingSource late(2, [&] { performed.push_back(2); });
    CountingSource first(0, [&] { performed.push_back(0); });
    CountingSource middle(1, [&] { performed.push_back(1); });
    // The sources are added in the order 2, 0, 1, but they perform in order of their order number.
    for (CountingSource *s : {&late, &first, &middle}) {
        s->AddTo(kCFRunLoopDefaultMode);
        CFRunLoopSourceSignal(s->Get());
    }
    ASSERT_TRUE(PumpUntil([&] { return performed.size() == 3; }));
    EXPECT_EQ(performed, (std::vector<int>{0, 1, 2}));
}

// The run loop holds what it runs: a source released by its creator while scheduled stays
// until it is invalidated.
TEST(RunLoopSource, TheLoopKeepsAScheduledSource) {
    // Static, because the release callback is a captureless lambda converted to a plain function
    // pointer.
    static bool released;
    released = false;
    CFRunLoopSourceContext context{};
    context.release = [](const void *) { released = true; };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    // After the creator's release, only the loop's reference keeps the source alive, so the
    // release callback has not run yet.
    CFRelease(source);
    EXPECT_FALSE(released);
    // Invalidation takes the source out of the loop, and dropping that last reference runs the
    // context's release.
    CFRunLoopSourceInvalidate(source);
    EXPECT_TRUE(released);
}

// A completion that destroys its own task does so from inside the perform.
TEST(RunLoopSource, APerformMayInvalidateAndReleaseItsOwnSource) {
    static CFRunLoopSourceRef source;
    static int performs;
    performs = 0;
    CFRunLoopSourceContext context{};
    // The perform invalidates its own source and drops the creator's only reference while still
    // inside the call. The brief pump afterwards shows no second perform.
    context.perform = [](void *) {
        ++performs;
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    };
    source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source);
    ASSERT_TRUE(PumpUntil([] { return performs == 1; }));
    PumpBriefly();
    EXPECT_EQ(performs, 1);
}

TEST(RunLoopSource, CreateRefusesAContextOfAnotherVersion) {
    CFRunLoopSourceContext context{};
    context.version = 1;
    // Only version-0 contexts are accepted, and a null context is refused too.
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, &context), nullptr);
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
}

// A timer that counts its firings and stops the loop at the wanted count.
struct TimerProbe {
    int fired = 0;
    // Defaults to 1, so a probe stops the loop on its first firing unless a test raises this.
    int stopAt = 1;
    CFRunLoopTimerRef timer = nullptr;

    TimerProbe(CFAbsoluteTime fireDate, CFTimeInterval interval, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
        CFRunLoopTimerContext context{};
        // Fired finds the probe through info, so the probe must outlive the scheduled timer; the
        // destructor invalidates the timer before releasing it.
        context.info = this;
        timer = CFRunLoopTimerCreate(nullptr, fireDate, interval, 0, 0, Fired, &context);
        CFRunLoopAddTimer(CFRunLoopGetMain(), timer, mode);
    }
    ~TimerProbe() {
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
    }
    static void Fired(CFRunLoopTimerRef, void *info) {
        auto *self = static_cast<TimerProbe *>(info);
        // Stopping ends the current CFRunLoopRunInMode with kCFRunLoopRunStopped, well before the
        // 10 s limit the tests pass.
        if (++self->fired == self->stopAt) CFRunLoopStop(CFRunLoopGetMain());
    }
};

TEST(RunLoopTimer, AOneShotTimerFiresOnceAndThenIsInvalid) {
    // Interval 0 makes a one-shot timer, due in 20 ms.
    TimerProbe probe(CFAbsoluteTimeGetCurrent() + 0.02, 0);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    PumpBriefly();
    EXPECT_EQ(probe.fired, 1);
    // After its single firing, a one-shot timer is invalid.
    EXPECT_FALSE(CFRunLoopTimerIsValid(probe.timer));
}

TEST(RunLoopTimer, ARepeatingTimerFiresAgainOnItsInterval) {
    // Due now, repeating every 10 ms, and stopping the loop on the third firing.
    TimerProbe probe(CFAbsoluteTimeGetCurrent(), 0.01);
    probe.stopAt = 3;
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    EXPECT_EQ(probe.fired, 3);
    EXPECT_TRUE(CFRunLoopTimerIsValid(probe.timer));
    // The next fire date is still ahead, allowing one interval of slack for the time taken to read
    // the clock.
    EXPECT_GT(CFRunLoopTimerGetNextFireDate(probe.timer), CFAbsoluteTimeGetCurrent() - 0.01);
}

TEST(RunLoopTimer, SettingTheNextFireDateRearmsIt) {
    // Due in an hour, so the brief pump sees no firing.
    TimerProbe probe(CFAbsoluteTimeGetCurrent() + 3600, 0);
    PumpBriefly();
    EXPECT_EQ(probe.fired, 0);
    const CFAbsoluteTime soon = CFAbsoluteTimeGetCurrent() + 0.02;
    CFRunLoopTimerSetNextFireDate(probe.timer, soon);
    // The getter returns exactly the date that was set.
    EXPECT_EQ(CFRunLoopTimerGetNextFireDate(probe.timer), soon);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    EXPECT_EQ(probe.fired, 1);
}

// A refresh timer re-armed from its own callout: the firing timer is invalidated and released
// there, and a new one takes its place.
TEST(RunLoopTimer, ACalloutMayReplaceItsOwnTimer) {
    static CFRunLoopTimerRef current;
    static int fired;
    fired = 0;
    // A pointer to a captureless lambda, so the timer's callout can call arm again. The statics
    // stand in for captures, which such a lambda cannot have.
    static void (*const arm)() = [] {
        current = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 0.01, 0, 0, 0,
                                       [](CFRunLoopTimerRef, void *) {
                                           // The callout invalidates and releases the timer that
                                           // is firing, then arms a new one, until the third
                                           // firing stops the loop.
                                           CFRunLoopTimerInvalidate(current);
                                           CFRelease(current);
                                           if (++fired < 3)
                                               arm();
                                           else
                                               CFRunLoopStop(CFRunLoopGetMain());
                                       },
                                       nullptr);
        CFRunLoopAddTimer(CFRunLoopGetMain(), current, kCFRunLoopDefaultMode);
    };
    arm();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    EXPECT_EQ(fired, 3);
}

TEST(RunLoopTimer, AnInvalidatedTimerNeverFires) {
    // Due at once, but invalidated before any pump, so it never fires.
    TimerProbe probe(CFAbsoluteTimeGetCurrent(), 0);
    CFRunLoopTimerInvalidate(probe.timer);
    PumpBriefly();
    EXPECT_EQ(probe.fired, 0);
}

TEST(RunLoopTimer, ADefaultModeTimerWaitsOutAnotherMode) {
    TimerProbe probe(CFAbsoluteTimeGetCurrent(), 0);
    // Due at once, but the loop runs 0.1 s in the other mode and the timer does not fire. The
    // following default-mode run fires it.
    EXPECT_EQ(CFRunLoopRunInMode(kOtherMode, 0.1, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(probe.fired, 0);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunStopped);
    EXPECT_EQ(probe.fired, 1);
}

TEST(RunLoop, StopFromAnotherThreadEndsCFRunLoopRun) {
    // CFRunLoopRun has no time limit. The perform starts a detached thread that stops the main
    // loop, which ends the run.
    CountingSource started(0, [] {
        std::thread([] { CFRunLoopStop(CFRunLoopGetMain()); }).detach();
    });
    started.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(started.Get());
    CFRunLoopRun();
    EXPECT_EQ(started.Performs(), 1);
}

TEST(RunLoop, RunInModeAnswersHowItEnded) {
    // With nothing pending, a 0 s run and a 10 ms run both time out. With a signalled source and
    // returnAfterSourceHandled true, even a 0 s run handles it.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false), kCFRunLoopRunTimedOut);
    CountingSource source;
    source.AddTo(kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.Get());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunHandledSource);
}

TEST(RunLoop, OnlyTheMainThreadHasARunLoop) {
    EXPECT_EQ(CFRunLoopGetCurrent(), CFRunLoopGetMain());
    EXPECT_EQ(CFGetTypeID(CFRunLoopGetMain()), CFRunLoopGetTypeID());
    CFRunLoopRef current = CFRunLoopGetMain();
    CFRunLoopRunResult result = 0;
    // On a worker thread, CFRunLoopGetCurrent gives nullptr, and running a mode there returns
    // kCFRunLoopRunFinished at once.
    std::thread([&] {
        current = CFRunLoopGetCurrent();
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1, false);
    }).join();
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(result, kCFRunLoopRunFinished);
}

}  // namespace
