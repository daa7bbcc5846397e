// The status light shows the shell's green, yellow or red dot through the dot's mask, repaints
// only when its value changes to another of the three, and tells assistive technologies which.
#include "TestResources.h"

#include "controls/StatusCanvas.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

using namespace controls;
using namespace controlstest;

namespace {

// Counts the paint events that reach the widget it filters. Returning false lets each paint go on
// as usual.
class Paints : public QObject {
public:
    explicit Paints(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

class StatusLightTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        resources.Write("GreenDot.tiff", QSize(16, 16), Qt::green);
        resources.Write("YellowDot.tif", QSize(16, 16), Qt::yellow);
        resources.Write("RedDot.tiff", QSize(16, 16), Qt::red);
        // Only the corner pixel differs from the rest of the mask. The first test expects that
        // corner to be fully transparent and the centre (8,8) to show the dot's colour.
        QImage mask = Flat(QSize(16, 16), Qt::black);
        mask.setPixel(0, 0, qRgb(255, 255, 255));
        resources.Write("DotMask.tiff", mask);
        window.resize(60, 60);
        light = new StatusCanvas(&window);
        light->setGeometry(10, 10, 16, 16);
        window.show();
        // Rendering and paint counts need a shown window, so the test stops here if it never
        // becomes exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    TestResources resources;
    QWidget window;
    StatusCanvas *light = nullptr;
};

}  // namespace

TEST_F(StatusLightTest, ShowsTheDotOfItsValue) {
    QImage look = Rendered(light);
    Keep(look, "statuslight-new");
    EXPECT_EQ(look.pixel(8, 8), qRgb(0, 255, 0)) << "a new light is green";
    EXPECT_EQ(qAlpha(look.pixel(0, 0)), 0) << "the mask hides its corner";
    // Indexed by status: 0 is green, 1 is yellow, 2 is red.
    const QRgb colours[] = {qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(255, 0, 0)};
    // Includes a return to 0 and then a jump back to 2, so each change is checked from a different
    // starting value.
    for (int status : {1, 2, 0, 2}) {
        light->SetStatus(status);
        EXPECT_EQ(light->Status(), status);
        EXPECT_EQ(Rendered(light).pixel(8, 8), colours[status]) << status;
    }
}

TEST_F(StatusLightTest, RepaintsOnlyForANewValidValue) {
    Paints paints(light);
    light->SetStatus(1);
    // Waits up to 2000 ms for the repaint caused by the change to 1. The count is then reset, so
    // only later paints are counted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 2000));
    paints.count = 0;
    // 1 equals the current value, and 3 and -1 lie outside 0..2, so none of them may change the
    // light.
    for (int ignored : {1, 3, -1}) {
        light->SetStatus(ignored);
        EXPECT_EQ(light->Status(), 1) << ignored;
    }
    // Gives any queued repaint time to arrive before the count is checked.
    QTest::qWait(30);
    EXPECT_EQ(paints.count, 0);
}

TEST_F(StatusLightTest, WithoutItsPictureItDrawsNothing) {
    // The centre must come out fully transparent while this empty resource set exists.
    TestResources empty;
    EXPECT_EQ(qAlpha(Rendered(light).pixel(8, 8)), 0);
}

TEST_F(StatusLightTest, AssistiveTechnologyReadsTheColour) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(light);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Status light");
    // The name reads "Status light" until a name is set on the widget.
    light->setAccessibleName("Trash protection");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Trash protection");
    // The value follows the status: 0 reads Green and 2 reads Red.
    EXPECT_EQ(accessible->text(QAccessible::Value), "Green");
    light->SetStatus(2);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Red");
    EXPECT_TRUE(accessible->actionInterface()->actionNames().isEmpty());
}
