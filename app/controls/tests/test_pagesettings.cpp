// A page record fits its controls to the window: measured from the page's default size, in
// window coordinates, with the anchors that then keep them fitted as the window is resized.
#include "RecordingPage.h"

#include "QtTestApplication.h"

#include "controls/Anchors.h"
#include "controls/SettingsPanel.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace controls;
using controlstest::Log;
using controlstest::RecordingPage;

namespace {

// Each test starts from a window whose 396 by 269 size the page takes as its default, with the
// panel covering it from the window's origin, so window and page coordinates agree until a test
// moves the panel.
class PageSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        window.setGeometry(30, 30, 396, 269);
        panel = new SettingsPanel(&window);
        panel->setGeometry(0, 0, 396, 269);
        panel->addWidget(pageWidget = new QWidget);
        page = std::make_unique<RecordingPage>(panel, log, "page");
    }

    QWidget window;
    SettingsPanel *panel = nullptr;
    QWidget *pageWidget = nullptr;
    Log log;
    std::unique_ptr<RecordingPage> page;
};

// Maps the control's origin through every parent up to its top-level window, so any offset of the
// panel or page widget is counted.
QRect At(const QWidget &control) { return QRect(control.mapTo(control.window(), QPoint()), control.size()); }

}  // namespace

TEST_F(PageSettingsTest, DefaultSizeIsTheWindowsAndIdealSizeLeavesAMargin) {
    EXPECT_EQ(page->DefaultWidth(), 396);
    EXPECT_EQ(page->DefaultHeight(), 269);
    EXPECT_EQ(page->PageWidth(), 0);
    // Inside the panel, which stands 10 by 5 into the window: window coordinates count.
    panel->move(10, 5);
    QPushButton control(pageWidget);
    control.setGeometry(10, 138, 356, 106);
    // In window coordinates the control spans 20 to 376 across and 143 to 249 down; 20 past each
    // far edge gives the ideal 396 wide and 269 high.
    EXPECT_EQ(PageSettings::GetIdealHeight(&control), 269);
    EXPECT_EQ(PageSettings::GetIdealWidth(&control), 396);
}

TEST_F(PageSettingsTest, ResizeAndMoveMeasureFromTheDefaultSize) {
    QListWidget list(pageWidget);
    QGroupBox group(pageWidget);
    QPushButton button(pageWidget);
    for (QWidget *control : {(QWidget *)&list, (QWidget *)&group, (QWidget *)&button})
        control->setGeometry(20, 143, 356, 106);
    // Nothing anchors the panel or page widget here, so each is resized by hand; the growth over
    // the default size is 389 by 177.
    window.resize(785, 446);
    panel->resize(785, 446);
    pageWidget->resize(785, 446);
    const struct {
        QWidget *control;
        Anchors anchors;
    } resized[] = {
        {&list, {.Left = true, .Top = true, .Right = true, .Bottom = true}},
        {&group, {.Left = true, .Top = true, .Right = true, .Bottom = true}},
        {&button, {.Left = true, .Top = false, .Right = true, .Bottom = false}},
    };
    for (const auto &c : resized) {
        page->ResizeControl(c.control);
        // Each control grows by that growth, keeping its top-left: 356 + 389 = 745 wide and 106 +
        // 177 = 283 high.
        EXPECT_EQ(At(*c.control), QRect(20, 143, 745, 283));
        EXPECT_EQ(GetAnchors(c.control), c.anchors);
    }

    QPushButton bottom(pageWidget), right(pageWidget), fixed(pageWidget);
    for (QPushButton *control : {&bottom, &right, &fixed}) control->setGeometry(20, 40, 80, 20);
    SetAnchors(&bottom, {.Left = true, .Top = false, .Right = false, .Bottom = true});
    SetAnchors(&right, {.Left = false, .Top = true, .Right = true, .Bottom = false});
    // Each control shifts by the growth only along the sides it is anchored to: bottom drops to 40
    // + 177 = 217, right goes to 20 + 389 = 409.
    page->MoveControl(&bottom);
    page->MoveControl(&right);
    page->MoveControl(&fixed);
    EXPECT_EQ(At(bottom), QRect(20, 217, 80, 20));
    EXPECT_EQ(At(right), QRect(409, 40, 80, 20));
    EXPECT_EQ(At(fixed), QRect(20, 40, 80, 20)) << "anchored top and left: stays";
    EXPECT_EQ(GetAnchors(&bottom), (Anchors{.Left = true, .Top = false, .Right = false, .Bottom = true}));

    // A window smaller than the default: controls shrink and move up and left.
    window.resize(300, 200);
    // The shift is the window's size less the default, applied to where the control stands now:
    // 217 + (200 − 269) = 148.
    page->MoveControl(&bottom);
    EXPECT_EQ(At(bottom), QRect(20, 148, 80, 20));
}

// With a growth of 0 by 0 neither call moves or resizes anything, though ResizeControl still gives
// the list all four anchors.
TEST_F(PageSettingsTest, AtTheDefaultSizeOnlyAnchorsChange) {
    QListWidget list(pageWidget);
    list.setGeometry(20, 143, 356, 106);
    QPushButton button(pageWidget);
    button.setGeometry(20, 40, 80, 20);
    SetAnchors(&button, {.Left = false, .Top = false, .Right = true, .Bottom = true});
    page->ResizeControl(&list);
    page->MoveControl(&button);
    EXPECT_EQ(At(list), QRect(20, 143, 356, 106));
    EXPECT_EQ(GetAnchors(&list), (Anchors{true, true, true, true}));
    EXPECT_EQ(At(button), QRect(20, 40, 80, 20));
}

TEST_F(PageSettingsTest, AnchorsKeepControlsFittedAsTheWindowResizes) {
    window.show();
    // KeepAnchors on the window, with all four anchors on the panel and page widget, carries each
    // window resize down to the controls.
    KeepAnchors(&window);
    SetAnchors(panel, {true, true, true, true});
    SetAnchors(pageWidget, {true, true, true, true});
    QListWidget list(pageWidget);
    list.setGeometry(20, 143, 356, 106);
    QPushButton button(pageWidget);
    button.setGeometry(300, 240, 80, 20);
    QPushButton plain(pageWidget);
    plain.setGeometry(20, 20, 80, 20);
    page->ResizeControl(&list);
    SetAnchors(&button, {.Left = false, .Top = false, .Right = true, .Bottom = true});
    window.resize(500, 300);
    // A growth of 104 by 31 makes the list 460 by 137, moves the right-and-bottom button to 404,
    // 271, and leaves plain, which has no anchors, where it was.
    EXPECT_EQ(At(list), QRect(20, 143, 460, 137));
    EXPECT_EQ(At(button), QRect(404, 271, 80, 20));
    EXPECT_EQ(At(plain), QRect(20, 20, 80, 20));
    window.resize(396, 269);
    EXPECT_EQ(At(list), QRect(20, 143, 356, 106));
    EXPECT_EQ(At(button), QRect(300, 240, 80, 20));

    // Under a window manager the window system reports sizes late, with old sizes out of step
    // with those the program set: the controls follow the window's own size, not the reports.
    window.resize(500, 300);
    // The event reports an old size of 450 by 280 while the window already stands at 500 by 300;
    // the list stays as it was, so no 50 by 20 step is taken from the report.
    QResizeEvent late(QSize(500, 300), QSize(450, 280));
    QCoreApplication::sendEvent(&window, &late);
    EXPECT_EQ(At(list), QRect(20, 143, 460, 137));
    window.resize(396, 269);
    EXPECT_EQ(At(list), QRect(20, 143, 356, 106));
    EXPECT_EQ(At(button), QRect(300, 240, 80, 20));
}

// This fixture never shows the window, so the first LockControls runs the fitting while it is
// hidden and shows it afterwards; the second finds it already visible.
TEST_F(PageSettingsTest, LockControlsShowsAHiddenWindowAfterTheFitting) {
    bool visibleWhileFitting = true;
    struct Fitting : RecordingPage {
        using RecordingPage::RecordingPage;
        std::function<void()> fit;
        void Event_LockControls() override { fit(); }
    } fitting(panel, log, "fitting");
    fitting.fit = [&] { visibleWhileFitting = window.isVisible(); };
    fitting.LockControls();
    EXPECT_FALSE(visibleWhileFitting);
    EXPECT_TRUE(window.isVisible());
    fitting.LockControls();
    EXPECT_TRUE(visibleWhileFitting);
}

TEST_F(PageSettingsTest, ShowingTwiceFitsOnceAndDestructorStopsTheFitting) {
    page->ShowControls();
    page->ShowControls();
    // The shows are logged at once, but the fitting comes later; the wait spins until it appears,
    // then 20 ms more to catch a second one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Count("lock") == 1; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(log, (Log{"page.show", "page.show", "page.lock"}));

    page->ShowControls();
    page->Destructor();
    page->Destructor();
    QTest::qWait(20);
    EXPECT_EQ(page->Count("lock"), 1) << "a stopped fitting never comes";
    page->StartLockTimer();
    // The lock timer is left pending when the page is destroyed; the count comes from the log
    // because the page no longer exists.
    page.reset();
    QTest::qWait(20);
    EXPECT_EQ(std::count(log.begin(), log.end(), "page.lock"), 1) << "nor one of a page that is gone";
}
