// The animation kit's task list and frame timer: the timer lives while tasks run, frames are
// paced by the clock, conflicts chain, cancel or run side by side, completions run in order.
#include "KitClock.h"

#include "QtTestApplication.h"

#include "controls/AKCore.h"
#include "controls/AKTimer.h"

#include "Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

using namespace controls;
using controlstest::KitClock;

namespace {

using Log = std::vector<std::string>;

// A task that writes what the kit asks of it into a shared log and completes once it has
// run for its duration.
class LoggedTask : public AKTask {
public:
    // Logs name.start, name.frame, name.final and name.done as the kit calls it. With the default
    // duration 0 it is complete at its first tick, so all four entries land in that one tick.
    LoggedTask(std::string name, Log &log, QWidget *item = nullptr, double duration = 0)
        : myName(std::move(name)), myLog(log), myDuration(duration) {
        if (item) SetItem(item);
        // The completion callback must receive this very task. Tests that replace it must wrap it
        // to keep the .done entry.
        OnCompleteAction = [this](const AKTaskPtr &task) {
            EXPECT_EQ(task.get(), this);
            myLog.push_back(myName + ".done");
        };
    }
    // RunTime counts from the start tick, so a duration of 40000 completes at the first tick at
    // least 40000 clock units after the start.
    bool HasCompleted() override { return RunTime() >= myDuration; }
    void Perform(bool final) override { myLog.push_back(myName + (final ? ".final" : ".frame")); }
    // Counts only ordinary frames. The final frame is logged under its own name.
    int Frames() const { return int(std::count(myLog.begin(), myLog.end(), myName + ".frame")); }

protected:
    void Event_Started() override { myLog.push_back(myName + ".start"); }

private:
    std::string myName;
    Log &myLog;
    double myDuration;
};

std::shared_ptr<LoggedTask> Task(std::string name, Log &log, QWidget *item = nullptr, double duration = 0) {
    return std::make_shared<LoggedTask>(std::move(name), log, item, duration);
}

// True only for tasks in the kit's list. A task that waits in another task's chain is not listed.
bool Listed(const AKTaskPtr &task) {
    return std::find(AKCore::Tasks().begin(), AKCore::Tasks().end(), task) != AKCore::Tasks().end();
}

class TaskListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
    // Time moves only through this clock, so twenty ticks with no time passing add no frames.
    KitClock clock;
    Log log;
    QWidget item;
};

}  // namespace

TEST_F(TaskListTest, TimerLivesFromTheFirstRunToTheLastCompletion) {
    // Before any Run, the kit holds no timer.
    EXPECT_EQ(AKCore::AnimTimer(), nullptr);
    const auto task = Task("a", log, nullptr, 40000);
    AKCore::Run(task);
    AKTimer *timer = AKCore::AnimTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
    AKCore::Run(Task("b", log, nullptr, 40000));
    EXPECT_EQ(AKCore::AnimTimer(), timer) << "one timer for all tasks";

    clock.Tick();
    EXPECT_EQ(AKCore::AnimTimer(), timer);
    // Both tasks last 40000, so this single tick completes them both and empties the list.
    clock.AdvanceAndTick(40000);
    EXPECT_TRUE(AKCore::Tasks().empty());
    EXPECT_EQ(AKCore::AnimTimer(), nullptr) << "dropped in the tick that completed the last task";
}

TEST_F(TaskListTest, FramesFollowTheClockNotTheTicks) {
    const auto task = Task("a", log, nullptr, 1e9);
    AKCore::Run(task);
    // Run only lists the task. StartTime is set by the next tick.
    EXPECT_FALSE(task->HasStarted()) << "a task starts at the tick after it was listed";
    clock.Tick();
    EXPECT_TRUE(task->HasStarted());
    EXPECT_EQ(task->StartTime(), clock.Now());
    EXPECT_EQ(task->Frames(), 1) << "the first tick gives the first frame";
    for (int i = 0; i < 20; ++i) clock.Tick();
    EXPECT_EQ(task->Frames(), 1) << "ticks without time give no frames";
    // At the default 32 frames per second the period is 31250 units. So 31249 after the first
    // frame is one short, and the next unit gives the second frame.
    clock.AdvanceAndTick(31249);
    EXPECT_EQ(task->Frames(), 1);
    clock.AdvanceAndTick(1);
    EXPECT_EQ(task->Frames(), 2) << "a frame once the frame period has passed";
    EXPECT_EQ(task->LastFrameTime, clock.Now());
    // LastFrameTime jumps to the late tick, so pacing restarts from there.
    clock.AdvanceAndTick(1e6);
    EXPECT_EQ(task->Frames(), 3) << "a late tick gives one frame, not the missed ones";
}

TEST_F(TaskListTest, FramePeriodFollowsTheFrameRate) {
    const struct {
        int32_t fps;
        double period;
    } cases[] = {{32, 31250}, {100, 10000}, {1, 1e6}, {0, 31250}, {-5, 31250}};
    for (const auto &c : cases) {
        AKCore::SetFPS(c.fps);
        EXPECT_EQ(AKCore::FramePeriod(), c.period) << c.fps;
    }
}

TEST_F(TaskListTest, ConflictActionOfTheListedTaskDecides) {
    // 0: the new task is chained behind the listed one (and a third behind the second).
    {
        const auto first = Task("first", log, &item, 50000);
        const auto second = Task("second", log, &item);
        const auto third = Task("third", log, &item);
        AKCore::Run(first);
        AKCore::Run(second);
        AKCore::Run(third);
        // Chained tasks wait off the list, linked through NextTask in the order they were run.
        EXPECT_EQ(AKCore::Tasks().size(), 1u);
        EXPECT_EQ(first->NextTask(), second);
        EXPECT_EQ(second->NextTask(), third);
        clock.Tick();
        // At 50000 after the start, the first task passes the 31250 period and also completes.
        // That gives a frame, then the final frame, then its callback.
        clock.AdvanceAndTick(50000);
        EXPECT_TRUE(Listed(second)) << "run in the tick in which the first completed";
        EXPECT_FALSE(second->HasStarted()) << "and started at the next tick";
        EXPECT_EQ(log, (Log{"first.start", "first.frame", "first.frame", "first.final", "first.done"}));
        clock.Tick();
        EXPECT_TRUE(Listed(third)) << "the second took its own chain along";
        AKCore::Release();
    }
    // 1: the listed task is cancelled, without a final frame or its callback.
    {
        log.clear();
        const auto first = Task("first", log, &item, 50000);
        first->ConflictResolutionAction = 1;
        AKCore::Run(first);
        clock.Tick();
        const auto second = Task("second", log, &item, 50000);
        AKCore::Run(second);
        EXPECT_FALSE(Listed(first));
        EXPECT_TRUE(Listed(second));
        // The second task starts only at this tick, so its 50000 ends one tick later with a frame
        // followed by the final frame.
        clock.AdvanceAndTick(100000);
        clock.AdvanceAndTick(50000);
        EXPECT_EQ(log, (Log{"first.start", "first.frame", "second.start", "second.frame", "second.frame",
                            "second.final", "second.done"}));
        AKCore::Release();
    }
    // Anything else: both run. A task for another item never conflicts.
    {
        log.clear();
        QWidget other;
        const auto first = Task("first", log, &item, 50000);
        // Only the listed task's action counts. Setting it on the first task lets the second run
        // beside it.
        first->ConflictResolutionAction = 2;
        const auto second = Task("second", log, &item, 50000);
        const auto elsewhere = Task("elsewhere", log, &other, 50000);
        AKCore::Run(first);
        AKCore::Run(second);
        AKCore::Run(elsewhere);
        EXPECT_EQ(AKCore::Tasks(), (std::vector<AKTaskPtr>{first, second, elsewhere}));
        clock.Tick();
        // One tick gives each of the three listed tasks its first frame.
        EXPECT_EQ(first->Frames() + second->Frames() + elsewhere->Frames(), 3);
    }
}

TEST_F(TaskListTest, CancelRemovesWithoutAnEnding) {
    const auto task = Task("a", log, &item, 50000);
    const auto next = Task("next", log);
    task->SetNextTask(next);
    const auto unlisted = Task("b", log);
    AKCore::Run(task);
    clock.Tick();
    AKCore::Cancel(unlisted);
    EXPECT_TRUE(Listed(task)) << "cancelling a task that is not listed changes nothing";
    AKCore::Cancel(task);
    EXPECT_TRUE(AKCore::Tasks().empty());
    EXPECT_EQ(task->NextTask(), next) << "its fields keep their values";
    // Even 100000 units later the cancelled task gets no more frames, and its chained task is
    // never run.
    clock.AdvanceAndTick(100000);
    EXPECT_EQ(log, (Log{"a.start", "a.frame"})) << "no final frame, no next task, no callback";
    EXPECT_EQ(AKCore::AnimTimer(), nullptr);
}

TEST_F(TaskListTest, CompletionOnTheFirstTickKeepsItsOrder) {
    const auto task = Task("a", log, nullptr, 0);
    const auto next = Task("next", log);
    task->SetNextTask(next);
    // Keeps the logging callback, so the wrapper can check the order and still log a.done.
    auto done = task->OnCompleteAction;
    task->OnCompleteAction = [&, done](const AKTaskPtr &t) {
        EXPECT_FALSE(Listed(t)) << "the callback comes after the removal";
        EXPECT_TRUE(Listed(next)) << "and after the next task was run";
        done(t);
    };
    AKCore::Run(task);
    clock.Tick();
    EXPECT_EQ(log, (Log{"a.start", "a.frame", "a.final", "a.done"}));
    // The next task is run in the same pass but only starts at the following tick, where its zero
    // duration completes it.
    EXPECT_FALSE(next->HasStarted());
    clock.Tick();
    EXPECT_EQ(log.back(), "next.done");
}

TEST_F(TaskListTest, ChainsKeepTheirOrderAndNeverLoop) {
    const auto a = Task("a", log), b = Task("b", log), c = Task("c", log), d = Task("d", log);
    a->SetNextTask(b);
    // Each call appends at the end of the chain, not straight after a, giving b, then c, then d.
    a->SetNextTask(c);
    a->SetNextTask(d);
    EXPECT_EQ(a->NextTask(), b);
    EXPECT_EQ(b->NextTask(), c);
    EXPECT_EQ(c->NextTask(), d);
    // None of these may close a loop or chain a task twice.
    d->SetNextTask(a);
    c->SetNextTask(b);
    a->SetNextTask(a);
    a->SetNextTask(c);
    // After the refused calls, the chain is still a, b, c, d.
    a->SetNextTask(nullptr);
    EXPECT_EQ(d->NextTask(), nullptr);
    EXPECT_EQ(c->NextTask(), d);

    // A task that is listed, or waits in a listed task's chain, is not taken again.
    AKCore::Run(a);
    AKCore::Run(a);
    AKCore::Run(c);
    EXPECT_EQ(AKCore::Tasks(), std::vector<AKTaskPtr>{a});
    // Each task has duration 0, so it completes in the tick it starts and hands over to the next.
    // That is one task per tick, four ticks in all.
    for (int i = 0; i < 4; ++i) clock.Tick();
    EXPECT_EQ(log, (Log{"a.start", "a.frame", "a.final", "a.done", "b.start", "b.frame", "b.final", "b.done",
                        "c.start", "c.frame", "c.final", "c.done", "d.start", "d.frame", "d.final", "d.done"}));
}

TEST_F(TaskListTest, CompletionsThatChangeTheListMidPass) {
    // Three tasks complete in one tick; the last one's callback (visited first) cancels the
    // other two and runs a fresh task that is already complete by its duration.
    const auto a = Task("a", log), b = Task("b", log), c = Task("c", log);
    const auto fresh = Task("fresh", log);
    c->OnCompleteAction = [&](const AKTaskPtr &) {
        AKCore::Cancel(a);
        AKCore::Cancel(b);
        AKCore::Run(fresh);
    };
    AKCore::Run(a);
    AKCore::Run(b);
    AKCore::Run(c);
    clock.Tick();
    // fresh has duration 0, but it was listed in the middle of a pass and is not started there, so
    // it completes only at the next tick.
    EXPECT_EQ(AKCore::Tasks(), std::vector<AKTaskPtr>{fresh}) << "not completed before it started";
    EXPECT_FALSE(fresh->HasStarted());
    clock.Tick();
    EXPECT_TRUE(AKCore::Tasks().empty());
    EXPECT_EQ(log.back(), "fresh.done");

    // A callback that stops the kit: the rest of the pass finds no timer and no harm.
    const auto d = Task("d", log), e = Task("e", log);
    e->OnCompleteAction = [](const AKTaskPtr &) { AKCore::Stop(); };
    AKCore::Run(d);
    AKCore::Run(e);
    // Action runs one timer pass directly without moving the clock. Both zero-length tasks
    // complete in it, and e's callback stops the kit before the pass ends.
    AKCore::AnimTimer()->Action();
    EXPECT_TRUE(AKCore::Tasks().empty());
    EXPECT_EQ(AKCore::AnimTimer(), nullptr);
}

TEST_F(TaskListTest, StopHaltsAndTheNextRunResumes) {
    const auto task = Task("a", log, nullptr, 100000);
    AKCore::Run(task);
    clock.Tick();
    AKCore::Stop();
    EXPECT_EQ(AKCore::AnimTimer(), nullptr);
    EXPECT_TRUE(Listed(task)) << "listed tasks stay";
    // Time moves while no timer runs, so no frame is taken for it.
    clock.Advance(500000);
    const auto other = Task("b", log, nullptr, 1e9);
    // Run brings back a timer, which serves both the old task and the new one.
    AKCore::Run(other);
    clock.Tick();
    EXPECT_FALSE(Listed(task)) << "its time ran out while stopped: it completes at the first tick";
    // The tick keeps list order: a frames, b starts and frames, then a ends because its 500000
    // passed its 100000.
    EXPECT_EQ(log, (Log{"a.start", "a.frame", "a.frame", "b.start", "b.frame", "a.final", "a.done"}));
}

TEST_F(TaskListTest, IdentityAndErrors) {
    for (int i = 0; i < 200; ++i) {
        // Every id has eight digits beginning with 1.
        const int32_t id = Task("x", log)->UniqueID();
        EXPECT_GE(id, 10000000);
        EXPECT_LE(id, 19999999);
    }
    const auto a = Task("a", log), b = Task("b", log);
    EXPECT_EQ(a->Compare(nullptr), 1);
    EXPECT_EQ(a->Compare(a.get()), 0);
    // Compare gives -1 for another task unless the two ids happen to be equal.
    EXPECT_EQ(a->Compare(b.get()), a->UniqueID() == b->UniqueID() ? 0 : -1);

    // The base knows no ending, and an item must be there; each error says so.
    using testing::StrEq;
    using testing::ThrowsMessage;
    struct Bare : AKTask {
        // Bare overrides neither HasCompleted nor Perform, so the base's HasCompleted is what
        // throws.
        void Give(QWidget *item) { SetItem(item); }
    } bare;
    EXPECT_THAT([&] { bare.HasCompleted(); }, ThrowsMessage<framework::NilObjectException>(StrEq(
                                                  "Subclasses of AKTask must override the HasCompleted method.")));
    bare.Give(&item);
    EXPECT_THAT([&] { bare.Give(nullptr); },
                ThrowsMessage<framework::NilObjectException>(StrEq("AKTask must receive a non-nil item to animate.")));
    EXPECT_EQ(bare.Item(), &item) << "the item stays as it was";
}

TEST_F(TaskListTest, ErrorInAFrameEndsTheTickAndTheNextTickRunsAgain) {
    struct Failing : LoggedTask {
        using LoggedTask::LoggedTask;
        // fails counts down, so only the first Perform throws.
        int fails = 1;
        void Perform(bool final) override {
            if (fails-- > 0) throw framework::RuntimeException("frame");
            LoggedTask::Perform(final);
        }
    };
    const auto task = std::make_shared<Failing>("a", log, nullptr, 0);
    AKCore::Run(task);
    // The exception leaves Action and ends that pass, with the task still listed.
    EXPECT_THROW(AKCore::AnimTimer()->Action(), framework::RuntimeException);
    EXPECT_TRUE(Listed(task));
    clock.Tick();
    // The next tick performs the frame normally, and the zero duration completes the task there
    // with a single start logged.
    EXPECT_EQ(log, (Log{"a.start", "a.frame", "a.final", "a.done"}));
}
