// The settings panel on a real window: each page sizes the window and sets its limits, at once
// or by a quarter-second move, Change comes once the page is shown at its size, and resizes are
// recorded into the current page 50 ms after the last one.
#include "KitClock.h"
#include "RecordingPage.h"

#include "QtTestApplication.h"

#include "controls/AKCore.h"
#include "controls/SettingsPanel.h"

#include "Errors.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace controls;
using controlstest::KitClock;
using controlstest::Log;
using controlstest::RecordingPage;

namespace {

struct Limits {
    QSize min, max;
    bool operator==(const Limits &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Limits &l) {
    return out << l.min.width() << "x" << l.min.height() << " to " << l.max.width() << "x" << l.max.height();
}

class SettingsPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        window = new QWidget;
        window->setGeometry(50, 40, 300, 200);
        panel = new SettingsPanel(window);
        for (int i = 0; i < 3; ++i) panel->addWidget(new QWidget);
        window->show();
    }
    void TearDown() override { delete window; }

    // The main window's three pages: a free one laid out for 396 by 269, a free one restored
    // at 500 by 300, and a fixed 386 by 129 one.
    void AddPages() {
        auto protect = std::make_shared<RecordingPage>(panel, log, "protect");
        protect->SetDefaultWidth(396);
        protect->SetDefaultHeight(269);
        auto recover = std::make_shared<RecordingPage>(panel, log, "recover");
        recover->SetPageWidth(500);
        recover->SetPageHeight(300);
        auto preferences = std::make_shared<RecordingPage>(panel, log, "preferences");
        preferences->SetDefaultWidth(386);
        preferences->SetDefaultHeight(129);
        preferences->SetLockWidth(true);
        preferences->SetLockHeight(true);
        panel->Pages() = {protect, recover, preferences};
    }
    // What the owner does when it opens: the pages, then the saved page applied at once.
    void Open(int page) {
        AddPages();
        panel->SetValue(page);
        panel->Apply(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Page(page).Count("lock") == 1; }, 2000));
        log.clear();
    }
    RecordingPage &Page(int i) { return static_cast<RecordingPage &>(*panel->Pages(i)); }
    QSize Size() const { return window->size(); }
    Limits WindowLimits() const { return {window->minimumSize(), window->maximumSize()}; }
    // Waits for the 1 ms page-switch timer, which starts the move.
    void WaitForTheMove() { ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->IsBusy(); }, 2000)); }

    KitClock clock;
    Log log;
    QWidget *window = nullptr;
    SettingsPanel *panel = nullptr;
};

}  // namespace

TEST_F(SettingsPanelTest, PageIndexBeforeAnyRecordOnlyShowsThePage) {
    QSignalSpy changes(panel, &SettingsPanel::Change);
    panel->SetPageIndex(1);
    EXPECT_EQ(panel->PageIndex(), 1);
    EXPECT_EQ(panel->Value(), 1);
    EXPECT_EQ(panel->CurrentPage(), nullptr);
    EXPECT_EQ(Size(), QSize(300, 200));
    EXPECT_EQ(WindowLimits(), (Limits{QSize(0, 0), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)}));
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SettingsPanelTest, EachPageSizesTheWindowAndSetsItsLimits) {
    AddPages();
    QSignalSpy changes(panel, &SettingsPanel::Change);
    const struct {
        int page;
        QSize size;
        Limits limits;
    } cases[] = {
        // Never set: raised to the default size; free: from the default up to 32000.
        {0, QSize(396, 269), {QSize(396, 269), QSize(32000, 32000)}},
        // Restored above its default (the window's size when the record was made).
        {1, QSize(500, 300), {QSize(300, 200), QSize(32000, 32000)}},
        // Fixed in both directions.
        {2, QSize(386, 129), {QSize(386, 129), QSize(386, 129)}},
        // From the fixed page back to a larger one: the old limits do not cut the new size.
        {1, QSize(500, 300), {QSize(300, 200), QSize(32000, 32000)}},
        {0, QSize(396, 269), {QSize(396, 269), QSize(32000, 32000)}},
    };
    int expectedChanges = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        // The first page is the one shown already: the owner applies it when it opens.
        if (panel->Value() == c.page) panel->Apply(false);
        else panel->SetValue(c.page);
        EXPECT_EQ(panel->PageIndex(), c.page);
        EXPECT_EQ(Size(), c.size);
        EXPECT_EQ(QSize(Page(c.page).PageWidth(), Page(c.page).PageHeight()), c.size);
        EXPECT_EQ(WindowLimits(), c.limits);
        EXPECT_EQ(changes.count(), ++expectedChanges) << "Change once per switch";
    }
    EXPECT_EQ(Page(1).Count("show"), 2);
    EXPECT_THROW(panel->Pages(3), framework::OutOfBoundsException);
    // Each page's controls are fitted a millisecond after it was shown; pages 0 and 1, each
    // shown twice within that millisecond, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page(2).Count("lock") == 1; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(Page(0).Count("lock"), 1);
    EXPECT_EQ(Page(1).Count("lock"), 1);
}

TEST_F(SettingsPanelTest, ValueAppliesOnlyANewPagePageIndexAlways) {
    Open(0);
    QSignalSpy changes(panel, &SettingsPanel::Change);
    panel->SetValue(2);
    panel->SetValue(2);
    EXPECT_EQ(changes.count(), 1);
    panel->SetPageIndex(2);
    EXPECT_EQ(changes.count(), 2) << "applied again, exactly once";
    EXPECT_EQ(Page(2).Count("show"), 2);
    panel->SetPageIndex(0);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(Size(), QSize(396, 269));
}

TEST_F(SettingsPanelTest, AnimatedSwitchMovesTheWindowThenShowsThePage) {
    Open(2);
    panel->SetAnimated(true);
    log.clear();
    QSignalSpy changes(panel, &SettingsPanel::Change);

    panel->SetValue(1);
    EXPECT_EQ(log, Log{"recover.hide"}) << "hidden at once";
    EXPECT_TRUE(panel->IsBusy());
    EXPECT_EQ(Size(), QSize(386, 129)) << "the window keeps its size until the move";
    WaitForTheMove();
    EXPECT_FALSE(panel->IsBusy()) << "not busy while the window moves";
    ASSERT_EQ(AKCore::Tasks().size(), 1u);
    EXPECT_EQ(changes.count(), 0);

    clock.Tick();
    clock.AdvanceAndTick(125000);
    EXPECT_EQ(Size(), QSize(443, 215)) << "halfway from 386 by 129 to 500 by 300";
    EXPECT_EQ(window->geometry().topLeft(), QPoint(50, 40));
    clock.AdvanceAndTick(125000);
    EXPECT_EQ(Size(), QSize(500, 300));
    EXPECT_EQ(WindowLimits(), (Limits{QSize(300, 200), QSize(32000, 32000)}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(log, (Log{"recover.hide", "recover.show"}));

    // Back to the fixed page: its limits would cut the window at once; they take in the
    // window's size until the move has brought it there.
    panel->SetValue(2);
    WaitForTheMove();
    EXPECT_EQ(Size(), QSize(500, 300));
    clock.Tick();
    clock.AdvanceAndTick(125000);
    EXPECT_EQ(Size(), QSize(443, 215));
    clock.AdvanceAndTick(125000);
    EXPECT_EQ(Size(), QSize(386, 129));
    EXPECT_EQ(WindowLimits(), (Limits{QSize(386, 129), QSize(386, 129)}));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SettingsPanelTest, SecondSwitchDuringAMoveIsChainedAndShowsTheLastPageTwice) {
    Open(0);
    panel->SetAnimated(true);
    log.clear();
    QSignalSpy changes(panel, &SettingsPanel::Change);

    panel->SetValue(1);
    WaitForTheMove();
    clock.Tick();
    clock.AdvanceAndTick(100000);
    panel->SetValue(2);
    WaitForTheMove();
    EXPECT_EQ(AKCore::Tasks().size(), 1u) << "the second move waits behind the first";
    // The first move ends at 250 ms, the second starts at the next tick and lasts 250 ms.
    for (int i = 0; i < 6; ++i) clock.AdvanceAndTick(100000);
    EXPECT_EQ(Size(), QSize(386, 129));
    EXPECT_EQ(WindowLimits(), (Limits{QSize(386, 129), QSize(386, 129)}));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(log, (Log{"recover.hide", "preferences.hide", "preferences.show", "preferences.show"}));
    EXPECT_EQ(Page(1).Count("show"), 0);
}

// Every size the window takes, in order.
class SizeLog : public QObject {
public:
    explicit SizeLog(QWidget *window) : myWindow(window) { window->installEventFilter(this); }
    std::vector<QSize> sizes;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Resize) sizes.push_back(myWindow->size());
        return false;
    }

private:
    QWidget *myWindow;
};

std::ostream &operator<<(std::ostream &out, const SizeLog &log) {
    for (const QSize &size : log.sizes) out << " " << size.width() << "x" << size.height();
    return out;
}

// The second page is chosen 50 ms into the move to the first: the window grows all the way to
// the first page's size, then shrinks to the second's, frame by frame, never cut short by the
// second page's limits.
TEST_F(SettingsPanelTest, SecondSwitchDuringAMoveRunsItsWholeWayAfterTheFirst) {
    Open(0);
    panel->SetAnimated(true);
    SizeLog frames(window);
    panel->SetValue(1);
    WaitForTheMove();
    clock.Tick();
    for (int i = 0; i < 5; ++i) clock.AdvanceAndTick(10000);
    panel->SetValue(2);
    WaitForTheMove();
    for (int i = 0; i < 60 && !AKCore::Tasks().empty(); ++i) clock.AdvanceAndTick(10000);
    EXPECT_TRUE(AKCore::Tasks().empty()) << "both moves are done within 600 ms";

    const QSize protect(396, 269), recover(500, 300), preferences(386, 129);
    const auto top = std::find(frames.sizes.begin(), frames.sizes.end(), recover);
    ASSERT_TRUE(top != frames.sizes.end()) << "the first move reaches its page's size; frames:" << frames;
    EXPECT_EQ(frames.sizes.back(), preferences);
    EXPECT_EQ(Size(), preferences);
    EXPECT_EQ(WindowLimits(), (Limits{preferences, preferences}));
    // Each move is a run of small steps, the first one growing, the second one shrinking.
    QSize last = protect;
    int grow = 0, shrink = 0;
    for (auto it = frames.sizes.begin(); it != frames.sizes.end(); ++it) {
        SCOPED_TRACE(testing::Message() << "frame " << (it - frames.sizes.begin()) << ": " << it->width() << "x"
                                        << it->height());
        const QSize step = *it - last;
        if (it <= top) {
            EXPECT_GE(step.width(), 0);
            EXPECT_GE(step.height(), 0);
            ++grow;
        } else {
            EXPECT_LE(step.width(), 0);
            EXPECT_LE(step.height(), 0);
            ++shrink;
        }
        EXPECT_LE(std::abs(step.width()), 40);
        EXPECT_LE(std::abs(step.height()), 40);
        last = *it;
    }
    EXPECT_GE(grow, 5);
    EXPECT_GE(shrink, 5);
}

TEST_F(SettingsPanelTest, ResizesAreRecordedFiftyMillisecondsAfterTheLast) {
    Open(0);
    log.clear();
    window->resize(640, 480);
    for (int i = 0; i < 10; ++i) panel->UpdatePageSize();
    EXPECT_TRUE(panel->IsBusy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->IsBusy(); }, 2000));
    QTest::qWait(80);
    EXPECT_EQ(log, Log{"protect.update"}) << "a burst of resizes gives one record";
    EXPECT_EQ(QSize(Page(0).PageWidth(), Page(0).PageHeight()), QSize(640, 480));

    // A resize while a page switch is pending is not the user's and is not recorded.
    panel->SetAnimated(true);
    panel->SetValue(1);
    window->resize(700, 500);
    panel->UpdatePageSize();
    WaitForTheMove();
    QTest::qWait(80);
    EXPECT_EQ(Page(1).Count("update"), 0);
    EXPECT_EQ(QSize(Page(1).PageWidth(), Page(1).PageHeight()), QSize(500, 300));

    // Those during the move are the move's, not the user's: the new page records the size
    // the move ends at, after its last frame.
    clock.Tick();
    clock.AdvanceAndTick(125000);
    panel->UpdatePageSize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->IsBusy(); }, 2000));
    EXPECT_EQ(Page(1).Count("update"), 0);
    clock.AdvanceAndTick(125000);
    panel->UpdatePageSize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page(1).Count("update") == 1; }, 2000));
    EXPECT_EQ(QSize(Page(1).PageWidth(), Page(1).PageHeight()), QSize(500, 300));
    EXPECT_EQ(Size(), QSize(500, 300));
}

// A move that stalls past the 50 ms of the size record (a loaded machine, a slow paint): the
// size it stood at is no page's, and the page ends at its own size with its own limits.
TEST_F(SettingsPanelTest, ASizeSeenDuringAStalledMoveIsNotThePages) {
    const struct {
        const char *what;
        int from, to;
        QSize size;
        Limits limits;
    } cases[] = {
        {"a resizable page", 2, 1, {500, 300}, {{300, 200}, {32000, 32000}}},
        {"a locked page", 1, 2, {386, 129}, {{386, 129}, {386, 129}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.from);
        panel->SetAnimated(true);
        panel->SetValue(c.to);
        WaitForTheMove();
        clock.Tick();
        clock.AdvanceAndTick(100000);  // 40% of the way
        const QSize between = Size();
        ASSERT_NE(between, c.size);
        panel->UpdatePageSize();  // the frame's resize
        QTest::qWait(80);          // and no frame for longer than the size record waits
        EXPECT_EQ(QSize(Page(c.to).PageWidth(), Page(c.to).PageHeight()), c.size) << "not the in-between size";
        clock.AdvanceAndTick(150000);
        panel->UpdatePageSize();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->IsBusy(); }, 2000));
        EXPECT_EQ(Size(), c.size);
        EXPECT_EQ(WindowLimits(), c.limits);
        EXPECT_EQ(QSize(Page(c.to).PageWidth(), Page(c.to).PageHeight()), c.size);
        panel->SetAnimated(false);  // the next case opens as the owner does
    }
}

TEST_F(SettingsPanelTest, DestroyDuringAMoveLeavesTheWindowWhereItIs) {
    Open(0);
    panel->SetAnimated(true);
    panel->SetValue(1);
    WaitForTheMove();
    clock.Tick();
    clock.AdvanceAndTick(125000);
    const QSize halfway = Size();
    log.clear();
    QSignalSpy changes(panel, &SettingsPanel::Change);
    panel->Destroy();
    EXPECT_EQ(AKCore::AnimTimer(), nullptr);
    EXPECT_TRUE(AKCore::Tasks().empty()) << "the panel's moves are cancelled";
    EXPECT_TRUE(panel->Pages().empty());
    EXPECT_EQ(panel->CurrentPage(), nullptr);
    QTest::qWait(20);
    EXPECT_EQ(Size(), halfway);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SettingsPanelTest, AWindowThatGoesAwayMidMoveIsNotReached) {
    Open(0);
    panel->SetAnimated(true);
    panel->SetValue(1);
    WaitForTheMove();
    clock.Tick();
    QSignalSpy closes(panel, &SettingsPanel::Close);
    delete window;
    window = nullptr;
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(AKCore::Tasks().empty()) << "its moves went with it";
}
