// The image button as a person uses it: the pressed picture while held inside, the rest
// picture when dragged out, Action on a release inside (edges included), and what an
// assistive technology reads and presses; and the keys that press it.
#include "ControlProbe.h"

#include "controls/ButtonCanvas.h"

#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace controls;
using namespace controlstest;

namespace {

// Each test gets a 100 by 100 window holding a 14 by 14 button at (10, 10), with a red rest
// picture and a blue pressed one. The tests expect the red rest look as soon as the window is
// shown.
class ButtonCanvasTest : public ::testing::Test {
protected:
    // Runs once for the suite, so an application exists before any window or button is made.
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    void SetUp() override {
        window.resize(100, 100);
        button = new ButtonCanvas(&window);
        button->setGeometry(10, 10, 14, 14);
        // The rest picture is red with its last column masked off; the pressed one is blue.
        rest = FlatPicture(QSize(14, 14), Qt::red);
        QImage mask = Flat(QSize(14, 14), Qt::black);
        // White marks the hidden pixels, so column 13 of the rest picture is hidden.
        // LooksAtRestAndPressed expects it to render transparent at rest.
        for (int y = 0; y < 14; ++y) mask.setPixel(13, y, qRgb(255, 255, 255));
        rest->SetMask(mask);
        pressed = FlatPicture(QSize(14, 14), Qt::blue);
        // The pictures are handed over only from the button's Open signal, so a button without
        // this connection, like the bare one below, has none.
        QObject::connect(button, &ButtonCanvas::Open, [this] {
            button->SetDefaultImage(rest);
            button->SetPressedImage(pressed);
        });
        window.show();
    }
    // (5, 5) lies well inside both pictures: red means the rest look and blue means the pressed
    // look.
    QRgb Look() { return Rendered(button).pixel(5, 5); }

    QWidget window;
    ButtonCanvas *button = nullptr;
    framework::PicturePtr rest, pressed;
};

}  // namespace

// A press alone keeps the rest look, and the first move inside switches to the pressed picture.
// That picture has no mask, so column 13 turns opaque blue.
TEST_F(ButtonCanvasTest, LooksAtRestAndPressed) {
    QImage look = Rendered(button);
    Keep(look, "buttoncanvas-rest");
    EXPECT_EQ(look.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(look.pixel(13, 5)), 0) << "the masked column is transparent";
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    EXPECT_EQ(Look(), qRgb(255, 0, 0)) << "the press alone changes no picture";
    Mouse(button, QEvent::MouseMove, {6, 6});
    look = Rendered(button);
    Keep(look, "buttoncanvas-pressed");
    EXPECT_EQ(look.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(look.pixel(13, 5), qRgb(0, 0, 255));
}

TEST_F(ButtonCanvasTest, ClicksInsideAndOutside) {
    QSignalSpy actions(button, &ButtonCanvas::Action);
    // The button spans 0 to 14 in its own coordinates. Releases at (14, 14) and (14, 0) lie on its
    // far edges and count as inside, while -1 and 15 are one pixel past them.
    const struct {
        QPoint release;
        bool action;
    } cases[] = {{{5, 5}, true}, {{14, 14}, true}, {{14, 0}, true},
                 {{-1, 5}, false}, {{15, 5}, false}, {{5, 15}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        actions.clear();
        // Every case presses at (5, 5) and releases at once without a move in between.
        Mouse(button, QEvent::MouseButtonPress, {5, 5});
        Mouse(button, QEvent::MouseButtonRelease, c.release);
        EXPECT_EQ(actions.count(), c.action ? 1 : 0);
        EXPECT_EQ(Look(), qRgb(255, 0, 0)) << "every release ends at rest";
    }
}

TEST_F(ButtonCanvasTest, DragOutAndBackIn) {
    QSignalSpy actions(button, &ButtonCanvas::Action);
    bool pressedDuringAction = false;
    // Records the accessible pressed state at the moment Action fires, which shows Action is
    // emitted before the held state ends.
    QObject::connect(button, &ButtonCanvas::Action, [&] {
        pressedDuringAction = QAccessible::queryAccessibleInterface(button)->state().pressed;
    });
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    // x = 20 lies outside the 14-wide button, so the rest look returns while the button is still
    // held.
    Mouse(button, QEvent::MouseMove, {20, 5});
    EXPECT_EQ(Look(), qRgb(255, 0, 0));
    Mouse(button, QEvent::MouseMove, {7, 7});
    EXPECT_EQ(Look(), qRgb(0, 0, 255));
    // A new rest picture while held: seen from the release on; a new pressed one at once,
    // even with the pointer outside.
    Mouse(button, QEvent::MouseMove, {30, 5});
    button->SetDefaultImage(FlatPicture(QSize(14, 14), Qt::green));
    EXPECT_EQ(Look(), qRgb(255, 0, 0));
    button->SetPressedImage(FlatPicture(QSize(14, 14), Qt::yellow));
    EXPECT_EQ(Look(), qRgb(255, 255, 0));
    Mouse(button, QEvent::MouseMove, {5, 5});
    Mouse(button, QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(actions.count(), 1);
    EXPECT_TRUE(pressedDuringAction);
    EXPECT_EQ(Look(), qRgb(0, 255, 0));
}

TEST_F(ButtonCanvasTest, WithoutPicturesItStillClicks) {
    // With no Open connection this button never gets pictures, so it paints nothing, yet a press,
    // move and release inside still emit Action.
    ButtonCanvas bare(&window);
    bare.setGeometry(40, 40, 14, 14);
    QSignalSpy actions(&bare, &ButtonCanvas::Action);
    Mouse(&bare, QEvent::MouseButtonPress, {3, 3});
    Mouse(&bare, QEvent::MouseMove, {4, 4});
    Mouse(&bare, QEvent::MouseButtonRelease, {4, 4});
    EXPECT_EQ(actions.count(), 1);
    EXPECT_EQ(qAlpha(Rendered(&bare).pixel(4, 4)), 0);
}

TEST_F(ButtonCanvasTest, AssistiveTechnologyFindsReadsAndPressesIt) {
    button->setToolTip("Refresh");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Refresh");
    button->setAccessibleName("Search again");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Search again");
    EXPECT_FALSE(accessible->state().pressed);
    Mouse(button, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(accessible->state().pressed);
    // Releasing at (50, 50) is outside the button, so no Action fires. The spy is made after this
    // release, so the single Action counted below comes from doAction alone.
    Mouse(button, QEvent::MouseButtonRelease, {50, 50});

    QSignalSpy actions(button, &ButtonCanvas::Action);
    QAccessibleActionInterface *action = accessible->actionInterface();
    ASSERT_NE(action, nullptr);
    // Press comes first and set-focus second. Once the button is disabled, the list is empty.
    EXPECT_EQ(action->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()}));
    EXPECT_TRUE(accessible->state().focusable);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(actions.count(), 1);
    button->setEnabled(false);
    EXPECT_TRUE(accessible->state().disabled);
    EXPECT_TRUE(action->actionNames().isEmpty());
}

// Tab brings the focus to it, which shows; Space, Return and Enter press it as a click does.
TEST_F(ButtonCanvasTest, KeysPressItAsAClickDoes) {
    // Taken before the window is active and before Tab, to compare against the focused look.
    const QImage unfocused = Rendered(button);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = Rendered(button);
    Keep(focused, "buttoncanvas-focused");
    EXPECT_NE(focused, unfocused) << "the focus shows";
    QSignalSpy actions(button, &ButtonCanvas::Action);
    // Four keys are sent and three Actions are expected, because A is the one key that does not
    // press the button.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_A}) QTest::keyClick(button, key);
    EXPECT_EQ(actions.count(), 3);
    EXPECT_EQ(Look(), qRgb(255, 0, 0)) << "the rest picture stays";
}
