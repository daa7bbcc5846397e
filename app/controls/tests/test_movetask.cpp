// The move task over a real window and a real control: the eased frames, left and top rounded
// down and width and height up, only the changed fields of a window written, and exactly the
// target in the last frame.
#include "KitClock.h"

#include "QtTestApplication.h"

#include "controls/AKCore.h"
#include "controls/AKMoveTask.h"

#include "Errors.h"

#include <QEvent>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace controls;
using controlstest::KitClock;

namespace {

// Counts the moves and resizes that reach a widget.
class Changes : public QObject {
public:
    explicit Changes(QWidget *widget) { widget->installEventFilter(this); }
    int moves = 0;
    int resizes = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Move) ++moves;
        if (event->type() == QEvent::Resize) ++resizes;
        return false;
    }
};

class MoveTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
    void SetUp() override {
        window.setGeometry(100, 80, 400, 300);
        window.show();
    }
    Rect Now(QWidget *item) { return AKCore::ContentRect(item); }

    KitClock clock;
    QWidget window;
};

}  // namespace

TEST_F(MoveTaskTest, WindowGrowsLinearlyAndOnlyItsSizeIsWritten) {
    Changes changes(&window);
    auto task = AKCore::NewMoveTask(&window);
    EXPECT_EQ(task->NewRect, Now(&window));
    task->Duration = 0.25;
    task->NewRect = {100, 80, 600, 420};
    int completions = 0;
    task->OnCompleteAction = [&](const AKTaskPtr &done) {
        EXPECT_EQ(Now(&window), (Rect{100, 80, 600, 420})) << "after the final frame";
        EXPECT_EQ(done, task);
        ++completions;
    };
    AKCore::Run(task);
    clock.Tick();
    EXPECT_EQ(task->OriginalRect(), (Rect{100, 80, 400, 300}));
    for (double elapsed : {40000.0, 83333.0, 190001.0}) {
        clock.AdvanceAndTick(elapsed - (clock.Now() - task->StartTime()));
        EXPECT_EQ(window.width(), int(std::ceil(400 + 200 * elapsed / 250000))) << elapsed;
        EXPECT_EQ(window.height(), int(std::ceil(300 + 120 * elapsed / 250000))) << elapsed;
    }
    // The completing tick gives an ordinary frame past the end too; it stops at the target.
    clock.AdvanceAndTick(70000);
    EXPECT_EQ(Now(&window), (Rect{100, 80, 600, 420}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(changes.moves, 0) << "left and top are never written";
    EXPECT_GT(changes.resizes, 2);
}

TEST_F(MoveTaskTest, ControlRoundsPositionDownAndSizeUp) {
    QWidget control(&window);
    control.setGeometry(10, 40, 100, 80);
    control.show();
    // Moving left into negative coordinates and shrinking: floor and ceil differ from
    // truncation on both sides.
    auto task = std::make_shared<AKMoveTask>(&control, Rect{-30, 0, 30, 20}, 1.0, 0);
    AKCore::Run(task);
    clock.Tick();
    clock.AdvanceAndTick(312500);  // 5/16 of the way
    // left 10 - 12.5, top 40 - 12.5, width 100 - 21.875, height 80 - 18.75
    EXPECT_EQ(Now(&control), (Rect{-3, 27, 79, 62}));
    clock.AdvanceAndTick(687500);
    EXPECT_EQ(Now(&control), (Rect{-30, 0, 30, 20}));
}

TEST_F(MoveTaskTest, ControlsAreMeasuredInWindowCoordinates) {
    QWidget box(&window);
    box.setGeometry(20, 30, 300, 200);
    QWidget control(&box);
    control.setGeometry(5, 6, 50, 40);
    EXPECT_EQ(Now(&control), (Rect{25, 36, 50, 40}));
    AKCore::SetContentRect(&control, {40, 50, 60, 70});
    EXPECT_EQ(control.geometry(), QRect(20, 20, 60, 70));
    AKCore::SetContentRect(&window, Now(&window));
    EXPECT_EQ(window.geometry(), QRect(100, 80, 400, 300));
}

TEST_F(MoveTaskTest, TargetChangesAndChainsStartWhereTheLastEnded) {
    auto first = std::make_shared<AKMoveTask>(&window, Rect{100, 80, 500, 300}, 0.1, 0);
    auto second = std::make_shared<AKMoveTask>(&window, Rect{100, 80, 450, 250}, 0.1, 0);
    AKCore::Run(first);
    AKCore::Run(second);
    clock.Tick();
    clock.AdvanceAndTick(50000);
    EXPECT_EQ(window.width(), 450);
    // Redirected halfway: the remaining frames aim at the new target from the same start.
    first->NewRect = {100, 80, 600, 300};
    clock.AdvanceAndTick(40000);
    EXPECT_EQ(window.width(), 580);
    clock.AdvanceAndTick(10000);
    EXPECT_EQ(window.width(), 600);
    clock.Tick();
    EXPECT_EQ(second->OriginalRect(), (Rect{100, 80, 600, 300})) << "not where it stood when made";
    clock.AdvanceAndTick(50000);
    EXPECT_EQ(Now(&window), (Rect{100, 80, 525, 275}));
    clock.AdvanceAndTick(50000);
    EXPECT_EQ(Now(&window), (Rect{100, 80, 450, 250}));
}

TEST_F(MoveTaskTest, NoDurationOrUnknownCurve) {
    // Without a duration the first frame writes the target.
    auto instant = std::make_shared<AKMoveTask>(&window, Rect{120, 90, 410, 310}, 0, 0);
    AKCore::Run(instant);
    clock.Tick();
    EXPECT_EQ(Now(&window), (Rect{120, 90, 410, 310}));
    EXPECT_TRUE(AKCore::Tasks().empty());

    // A curve number outside the table eases to 0 until the last frame writes the target.
    QWidget control(&window);
    control.setGeometry(10, 10, 50, 50);
    auto odd = std::make_shared<AKMoveTask>(&control, Rect{20, 20, 60, 60}, 0.1, 31);
    AKCore::Run(odd);
    clock.AdvanceAndTick(1);
    EXPECT_EQ(Now(&control), (Rect{0, 0, 0, 0}));
    clock.AdvanceAndTick(100000);
    EXPECT_EQ(Now(&control), (Rect{20, 20, 60, 60}));
}

TEST_F(MoveTaskTest, AnItemThatGoesAwayIsNeverReached) {
    const auto noItem = testing::ThrowsMessage<framework::NilObjectException>(
        testing::StrEq("AKTask must receive a non-nil item to animate."));
    EXPECT_THAT([] { AKMoveTask(nullptr); }, noItem);
    EXPECT_THAT([] { AKMoveTask(nullptr, Rect{0, 0, 1, 1}, 0.1, 0); }, noItem);
    auto *doomed = new QWidget;
    doomed->setGeometry(0, 0, 100, 100);
    auto task = std::make_shared<AKMoveTask>(doomed, Rect{0, 0, 200, 200}, 0.1, 0);
    int completions = 0;
    task->OnCompleteAction = [&](const AKTaskPtr &) { ++completions; };
    AKCore::Run(task);
    clock.Tick();
    delete doomed;
    EXPECT_EQ(task->Item(), nullptr);
    EXPECT_EQ(task->GetCurrentRect(), std::nullopt);
    clock.AdvanceAndTick(50000);
    clock.AdvanceAndTick(50000);
    EXPECT_EQ(completions, 1) << "it still ends on time";
}
