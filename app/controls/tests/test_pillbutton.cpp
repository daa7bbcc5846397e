// The pill button as a person uses it: painted from the shell's pieces (normal, pressed and
// disabled looks, masked corners transparent), clicked, dragged out and back, its menu chosen
// from or dismissed, read and pressed by an assistive technology, and pressed from the keyboard.
#include "TestResources.h"

#include "controls/PillButton.h"
#include "controls/PillButtonCache.h"

#include "Errors.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace controls;
using namespace controlstest;

namespace {

// Each piece a flat colour of its own; the middle pieces carry two extra magenta columns
// that must never show, and the left and right mask pieces each hide their top outer corner.
const QColor kNormLeft(255, 0, 0), kNormMid(0, 255, 0), kNormRightNM(0, 0, 255), kNormRight(0, 255, 255),
    kDisRight(255, 255, 0), kClickLeft(128, 0, 0), kClickMid(0, 128, 0), kClickRightNM(0, 0, 128),
    kClickRight(0, 128, 128);

// Columns 10 and 11 of this 12-wide piece are magenta; the normal look is checked to hold no
// magenta, so drawing uses only its first ten columns.
QImage Middle(QColor colour) {
    QImage image = Flat(QSize(12, 19), colour);
    for (int y = 0; y < 19; ++y)
        for (int x : {10, 11}) image.setPixel(x, y, qRgb(255, 0, 255));
    return image;
}

// Black with one white pixel on the top row at column x; where the mask is white the rendered
// button is transparent, as the corner checks show.
QImage MaskHidingCorner(int width, int x) {
    QImage image = Flat(QSize(width, 19), Qt::black);
    image.setPixel(x, 0, qRgb(255, 255, 255));
    return image;
}

// Left pieces are 14 wide, middle 12 and right 18, all 19 high; only the right piece has separate
// forms for menu and no menu, and a disabled form only with a menu.
void WritePieces(const TestResources &resources) {
    resources.Write("pop-norm-left.jpg", QSize(14, 19), kNormLeft);
    resources.Write("pop-norm-mid.jpg", Middle(kNormMid));
    resources.Write("pop-norm-right-nomenu.jpg", QSize(18, 19), kNormRightNM);
    resources.Write("pop-norm-right.jpg", QSize(18, 19), kNormRight);
    resources.Write("pop-dis-right.jpg", QSize(18, 19), kDisRight);
    resources.Write("mask_left.jpg", MaskHidingCorner(14, 0));
    resources.Write("mask_mid.jpg", Flat(QSize(12, 19), Qt::black));
    resources.Write("mask_right.jpg", MaskHidingCorner(18, 17));
    resources.Write("pop-click-left.jpg", QSize(14, 19), kClickLeft);
    resources.Write("pop-click-mid.jpg", Middle(kClickMid));
    resources.Write("pop-click-right-nomenu.jpg", QSize(18, 19), kClickRightNM);
    resources.Write("pop-click-right.jpg", QSize(18, 19), kClickRight);
}

// The columns at which the three pieces must show, by pixel, for an 86-wide button.
struct Look {
    QColor left, middle, right;
};

// On the 86-wide button the left piece covers columns 0 to 13, the right one 86 − 18 = 68 to 85,
// and the middle fills between; row 9 lies clear of the masked top corners.
void ExpectPieces(const QImage &image, const Look &look) {
    for (int x : {1, 13}) EXPECT_EQ(QColor(image.pixel(x, 9)), look.left) << "column " << x;
    for (int x : {14, 40, 67}) EXPECT_EQ(QColor(image.pixel(x, 9)), look.middle) << "column " << x;
    for (int x : {68, 85}) EXPECT_EQ(QColor(image.pixel(x, 9)), look.right) << "column " << x;
}

// Whether some pixel comes within a few levels of the colour: text is drawn smoothed, so its
// colours show fully only where a glyph covers a whole pixel.
bool HasColour(const QImage &image, QColor colour) {
    // The distance is the sum of the three channel differences: (60, 40, 45) against (50, 50, 50)
    // scores 10 + 10 + 5 = 25 and counts.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <= 30)
                return true;
        }
    return false;
}

// The first column, from `from` on, that differs from the same button without a caption.
int FirstInk(const QImage &image, const QImage &ground, int from) {
    // Scans column by column, so the leftmost changed column is found first; −1 when nothing
    // differs from `from` on.
    for (int x = from; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != ground.pixel(x, y)) return x;
    return -1;
}

// Runs `step` on the pop-up menu as soon as it is up.
void OnMenu(std::function<void(QMenu *)> step) {
    // The timer has no parent and deletes itself once a menu is up; polling every 5 ms lets it be
    // set before the press that opens the menu and run inside the menu's own event loop.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            timer->stop();
            timer->deleteLater();
            step(menu);
        }
    });
    timer->start();
}

bool SpinUntilNoPopup() {
    return QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
}

class PillButtonTest : public ::testing::Test {
protected:
    // Release empties anything left in the cache, so the first button reads these pieces.
    static void SetUpTestSuite() {
        testsupport::QtTestApplication();
        // The cache is filled once per process, by the first button that opens.
        resources = new TestResources;
        WritePieces(*resources);
        PillButtonCache::Release();
    }
    // The resources outlive every test of the suite and are deleted once, with the pointer reset.
    static void TearDownTestSuite() { delete std::exchange(resources, nullptr); }
    static inline TestResources *resources = nullptr;

    void SetUp() override {
        window.resize(200, 100);
        button = new PillButton(&window);
        button->setGeometry(10, 10, 86, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The looks are those without the focus, which the window gives its only control.
        button->clearFocus();
    }
    // Renders the button and also hands the image to Keep under a name prefixed pillbutton-.
    QImage Shot(const QString &name) {
        const QImage image = Rendered(button);
        Keep(image, "pillbutton-" + name);
        return image;
    }

    QWidget window;
    PillButton *button = nullptr;
};

}  // namespace

TEST_F(PillButtonTest, OpensEighteenHighWithItsPiecesCached) {
    // SetUp gave the button 20 high; it settles at 18. A name the cache does not know throws
    // instead of returning null.
    EXPECT_EQ(button->height(), 18);
    EXPECT_NE(PillButton::CachedImage("PopNormLeft"), nullptr);
    EXPECT_THROW(PillButton::CachedImage("PopOther"), framework::OutOfBoundsException);
}

TEST_F(PillButtonTest, NormalPressedAndDisabledLooks) {
    ExpectPieces(Shot("push-normal"), {kNormLeft, kNormMid, kNormRightNM});
    const QImage normal = Rendered(button);
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0) << "the left mask hides its corner";
    EXPECT_EQ(qAlpha(normal.pixel(85, 0)), 0) << "the right mask hides its corner";
    EXPECT_FALSE(HasColour(normal, QColor(255, 0, 255))) << "only 10 columns of the middle are used";

    // A press alone switches all three pieces to their clicked forms; the release returns the
    // button to normal for the steps that follow.
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    ExpectPieces(Shot("push-pressed"), {kClickLeft, kClickMid, kClickRightNM});
    Mouse(button, QEvent::MouseButtonRelease, {40, 9});

    button->SetHasMenu(true);
    ExpectPieces(Shot("menu-normal"), {kNormLeft, kNormMid, kNormRight});
    button->setEnabled(false);
    // Disabled with a menu, only the right piece changes; without a menu, disabled keeps the same
    // no-menu right piece as enabled.
    ExpectPieces(Shot("menu-disabled"), {kNormLeft, kNormMid, kDisRight});
    button->SetHasMenu(false);
    ExpectPieces(Rendered(button), {kNormLeft, kNormMid, kNormRightNM});
    // Pressed looks the same, enabled or not.
    button->setEnabled(true);
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    button->setEnabled(false);
    ExpectPieces(Shot("push-pressed-disabled"), {kClickLeft, kClickMid, kClickRightNM});
    // Enabling again before the release lets the release end the press as usual.
    button->setEnabled(true);
    Mouse(button, QEvent::MouseButtonRelease, {40, 9});
}

TEST_F(PillButtonTest, CaptionsAndTheirColours) {
    button->SetEmbossed(true);
    button->SetCaption("Stop & Go");
    QImage image = Shot("push-embossed");
    EXPECT_TRUE(HasColour(image, QColor(50, 50, 50)));
    // Over the green middle only the light shadow, a pixel lower, raises red and blue.
    auto shadowed = [](const QImage &look) {
        for (int y = 0; y < look.height(); ++y)
            for (int x = 0; x < look.width(); ++x)
                if (qRed(look.pixel(x, y)) > 100 && qBlue(look.pixel(x, y)) > 100) return true;
        return false;
    };
    EXPECT_TRUE(shadowed(image));
    button->setEnabled(false);
    image = Shot("push-embossed-disabled");
    // Disabled, the embossed caption is drawn in a grey of 137, and its dark grey of 50 is gone.
    EXPECT_TRUE(HasColour(image, QColor(137, 137, 137)));
    EXPECT_FALSE(HasColour(image, QColor(50, 50, 50)));
    button->setEnabled(true);

    // A menu button's caption starts at 14, or at 20 after the colour dot.
    button->SetEmbossed(false);
    EXPECT_FALSE(shadowed(Rendered(button)));
    button->SetHasMenu(true);
    button->SetCaption("");
    // The ground is the same menu button with an empty caption, so the first differing column is
    // where the caption's ink starts; the range allows a few columns for the first glyph.
    QImage ground = Rendered(button);
    button->SetCaption("Home");
    image = Shot("menu-caption");
    EXPECT_GE(FirstInk(image, ground, 0), 14);
    EXPECT_LE(FirstInk(image, ground, 0), 17);
    button->SetHasColorDot(true);
    button->SetDotColor(QColor(10, 20, 200));
    button->SetCaption("");
    ground = Rendered(button);
    button->SetCaption("Home");
    image = Shot("menu-dot");
    EXPECT_EQ(QColor(image.pixel(10, 9)), QColor(10, 20, 200)) << "the dot";
    EXPECT_GE(FirstInk(image, ground, 0), 20);
    EXPECT_LE(FirstInk(image, ground, 0), 23);
}

TEST_F(PillButtonTest, PushButtonIconInItsThreeForms) {
    button->setGeometry(10, 10, 120, 18);
    button->SetCaption("Go");
    button->SetButtonIcon(FlatPicture(QSize(16, 10), Qt::white));
    QFont small = button->font();
    // The caption is measured at 11/13 of the button's font, and the icon's left edge is put where
    // the test expects centring: with a caption 14 wide, int(60 − 7 − 10.5) = 42.
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    const double textWidth = QFontMetrics(small).horizontalAdvance("Go");
    const int iconX = int(120 / 2.0 - textWidth / 2 - 21 / 2.0);
    const QPoint inIcon(iconX + 8, 9);
    EXPECT_EQ(QColor(Shot("icon-normal").pixel(inIcon)), QColor(Qt::white));
    EXPECT_EQ(QColor(Rendered(button).pixel(iconX - 1, 9)), kNormMid) << "the icon starts where centred";
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    // Pressed, the white icon shows as 127 in each channel.
    EXPECT_EQ(QColor(Shot("icon-pressed").pixel(inIcon)), QColor(127, 127, 127));
    Mouse(button, QEvent::MouseButtonRelease, {40, 9});
    button->setEnabled(false);
    const QColor faded = QColor(Shot("icon-disabled").pixel(inIcon));
    // Disabled, the white icon is half blended over the green middle: averaging with (0, 255, 0)
    // gives about 128, 255, 128.
    EXPECT_NEAR(faded.red(), 128, 2) << "half shown over the green middle";
    EXPECT_EQ(faded.green(), 255);
    button->setEnabled(true);
    button->SetHasMenu(true);
    EXPECT_EQ(QColor(Rendered(button).pixel(inIcon)), kNormMid) << "a menu button draws no icon";
}

TEST_F(PillButtonTest, ClicksDragsAndReleases) {
    QSignalSpy actions(button, &PillButton::ButtonAction);
    // Column 40, row 9 lies in the middle piece; clicked green there means the button is drawn
    // pressed.
    auto pressedLook = [&] { return QColor(Rendered(button).pixel(40, 9)) == kClickMid; };
    // Dragging to the right edge is inside, one past it outside, and back in again.
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    Mouse(button, QEvent::MouseMove, {86, 9});
    EXPECT_TRUE(pressedLook());
    Mouse(button, QEvent::MouseMove, {87, 9});
    EXPECT_FALSE(pressedLook());
    // Row 18 equals the 18-pixel height and still counts as inside.
    Mouse(button, QEvent::MouseMove, {50, 18});
    EXPECT_TRUE(pressedLook());
    Mouse(button, QEvent::MouseButtonRelease, {86, 9});
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(pressedLook());

    // Released outside: no action, and the next press starts afresh.
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    Mouse(button, QEvent::MouseButtonRelease, {87, 9});
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(pressedLook()) << "every release ends the pressed look";
    Mouse(button, QEvent::MouseMove, {40, 9});
    EXPECT_FALSE(pressedLook()) << "a move after the release is no drag";

    // A handler that answers true keeps the button drawn pressed.
    bool pressedInHandler = false;
    // The handler runs while the button is still drawn pressed; setting *keep to true leaves it
    // pressed after the release.
    QObject::connect(button, &PillButton::ButtonAction, [&](bool *keep) {
        pressedInHandler = pressedLook();
        *keep = true;
    });
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    Mouse(button, QEvent::MouseButtonRelease, {40, 9});
    EXPECT_TRUE(pressedInHandler);
    EXPECT_TRUE(pressedLook());
    // Push raises the event without changing the look.
    button->Push();
    // Three actions in all: the release after the drag, the release with the handler, and Push.
    EXPECT_EQ(actions.count(), 3);
    EXPECT_TRUE(pressedLook());
}

TEST_F(PillButtonTest, RowsByIndex) {
    // ListCount gives the last row's index, so −1 means no rows; reading a missing row gives an
    // empty caption.
    EXPECT_EQ(button->ListCount(), -1);
    EXPECT_EQ(button->List(0), "");
    button->InsertRow(0, "nothing");
    EXPECT_EQ(button->ListCount(), -1) << "no row 0 to insert before";
    button->AddRow("first", FlatPicture(QSize(4, 4), Qt::red), 1);
    EXPECT_EQ(button->ListCount(), 0);
    EXPECT_EQ(button->List(0), "first");
    EXPECT_NE(button->Icon(0), nullptr);
    EXPECT_EQ(button->RowTag(0), QVariant(1));
    button->AddRow("last", nullptr, 2);
    // With rows first and last, ListCount is 1, so this inserts before last.
    button->InsertRow(button->ListCount(), "middle", nullptr, 3);
    button->AddDivider();
    // Dividers are rows captioned "-"; one at the end and one before the first make five rows, so
    // ListCount is 4.
    button->InsertDivider(0);
    const char *expected[] = {"-", "first", "middle", "last", "-"};
    ASSERT_EQ(button->ListCount(), 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(button->List(i), expected[i]) << i;
    EXPECT_EQ(button->Icon(4), nullptr);
    EXPECT_FALSE(button->RowTag(4).isValid());
    // Index 4 is the trailing divider and is removed; 7, 9 and −1 fall outside the rows and change
    // nothing.
    button->RemoveRow(button->ListCount());
    button->RemoveRow(7);
    button->SetList(9, "x");
    button->SetRowTag(-1, 5);
    EXPECT_EQ(button->ListCount(), 3);
    EXPECT_EQ(button->List(3), "last");
    EXPECT_EQ(button->RowTag(3), QVariant(2));
    EXPECT_EQ(button->Icon(-1), nullptr);
}

TEST_F(PillButtonTest, MenuChoiceAndDismissal) {
    button->SetHasMenu(true);
    button->AddRow("Open & Go", nullptr, "open");
    button->AddDivider();
    button->AddRow("Tagged", nullptr, 42);
    QSignalSpy chosen(button, &PillButton::MenuAction);

    QStringList seen;
    QPoint at;
    bool pressedWhileUp = false;
    // The step is set before the press because the checks after it read what the step saw: the
    // menu has opened and closed by the time Mouse returns.
    OnMenu([&](QMenu *menu) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; i < accessible->childCount(); ++i) {
            QAccessibleInterface *item = accessible->child(i);
            seen << (item->role() == QAccessible::Separator ? "-" : item->text(QAccessible::Name));
        }
        at = menu->pos();
        pressedWhileUp = QColor(Rendered(button).pixel(40, 9)) == kClickMid;
        // The first Down reaches "Open & Go", the second skips the separator to "Tagged", which
        // Return chooses.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    Mouse(button, QEvent::MouseButtonPress, {10, 5});
    EXPECT_EQ(seen, (QStringList{"Open & Go", "-", "Tagged"})) << "captions as written, a separator for -";
    EXPECT_EQ(at, button->mapToGlobal(QPoint(10, 5))) << "at the mouse";
    EXPECT_TRUE(pressedWhileUp);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "Tagged");
    EXPECT_EQ(chosen[0][1], QVariant(42));
    EXPECT_EQ(QColor(Rendered(button).pixel(40, 9)), kNormMid);

    // Dismissed: nothing chosen; at the given place when one is given.
    button->menuX = 30;
    button->menuY = 45;
    OnMenu([&](QMenu *menu) {
        at = menu->pos();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    Mouse(button, QEvent::MouseButtonPress, {10, 5});
    EXPECT_EQ(at, QPoint(30, 45));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(QColor(Rendered(button).pixel(40, 9)), kNormMid);

    // MenuLegacy raises MenuAction for a caption that matches no row, so its tag is an invalid
    // QVariant.
    button->MenuLegacy("Typed");
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[1][0].toString(), "Typed");
    EXPECT_FALSE(chosen[1][1].isValid());
}

// An assistive technology's press answers at once and presses afterwards: what the press
// starts (a menu, a sheet) may run an event loop of its own, which must not hold up its call.
TEST_F(PillButtonTest, AssistiveTechnologyFindsReadsAndPressesIt) {
    button->SetCaption("Start");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Start");
    EXPECT_EQ(accessible->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()}));
    EXPECT_TRUE(accessible->state().focusable);
    EXPECT_FALSE(accessible->state().hasPopup);
    QSignalSpy actions(button, &PillButton::ButtonAction);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(actions.count(), 0) << "not within the call";
    EXPECT_TRUE(actions.wait(1000));
    Mouse(button, QEvent::MouseButtonPress, {40, 9});
    EXPECT_TRUE(accessible->state().pressed);
    Mouse(button, QEvent::MouseButtonRelease, {40, 9});
    EXPECT_FALSE(accessible->state().pressed);
    button->SetCaption("Options...");
    EXPECT_EQ(accessible->text(QAccessible::Name), "Options...");
    accessible->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(button->hasFocus());
    button->setEnabled(false);
    // Disabled, the button no longer offers its press action and reports itself disabled.
    EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(accessible->state().disabled);
    button->setEnabled(true);

    // Its menu's rows, pressed by the assistive technology while the menu is up, are chosen.
    button->SetHasMenu(true);
    button->AddRow("One", nullptr, 1);
    button->AddRow("Two", nullptr, 2);
    EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(accessible->state().hasPopup);
    QSignalSpy chosen(button, &PillButton::MenuAction);
    OnMenu([](QMenu *menu) {
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->text(QAccessible::Name) == "Two")
                list->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    // The menu action too returns before any menu is up; the step then presses "Two" through the
    // menu's own accessible rows.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "not within the call";
    EXPECT_TRUE(chosen.wait(2000));
    EXPECT_EQ(chosen[0][0].toString(), "Two");
    EXPECT_EQ(chosen[0][1], QVariant(2));
    EXPECT_TRUE(SpinUntilNoPopup());
    EXPECT_FALSE(accessible->state().pressed);
}

// Tab brings the focus to the button, which shows it; Space, Return and Enter press it as a
// click does, any other key or a modified one does not.
TEST_F(PillButtonTest, KeysPressItAsAClickDoes) {
    button->SetCaption("Start");
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
    const QImage unfocused = Rendered(button);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window is made active first so that the Tab is delivered and moves the focus to the
    // button.
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(Shot("focused"), unfocused) << "the focus shows";
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool presses;
    } keys[] = {
        {Qt::Key_Space, Qt::NoModifier, true},     {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true}, {Qt::Key_A, Qt::NoModifier, false},
        {Qt::Key_Space, Qt::ControlModifier, false},
    };
    // A fresh spy each round counts only that key's presses; keypad Enter carries KeypadModifier
    // and still presses, Control with Space does not.
    for (const auto &k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        QSignalSpy pushed(button, &PillButton::ButtonAction);
        QTest::keyClick(button, k.key, k.modifiers);
        EXPECT_EQ(pushed.count(), k.presses ? 1 : 0);
        EXPECT_EQ(QColor(Rendered(button).pixel(40, 9)), kNormMid) << "normal again after the press";
    }

    // A menu button's rows pop up below it; the keys choose from them.
    button->SetHasMenu(true);
    button->AddRow("One", nullptr, 1);
    QSignalSpy chosen(button, &PillButton::MenuAction);
    QPoint at;
    OnMenu([&](QMenu *menu) {
        at = menu->pos();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Space opens a menu button's rows at its bottom-left corner in global coordinates; the one
    // Down selects the only row.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(at, button->mapToGlobal(QPoint(0, button->height())));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "One");
}

// Depends on running after the fixture's tests in the same process, which filled the cache.
TEST(PillButtonPieces, MissingPiecesStayMissingAndPaintNothingOfThem) {
    testsupport::QtTestApplication();
    EXPECT_NE(PillButton::CachedImage("PopNormLeft"), nullptr) << "filled by the tests above";
    // Once released, the cache is not loaded, and CachedImage throws NilObjectException rather
    // than returning null.
    PillButtonCache::Release();
    EXPECT_THROW(PillButton::CachedImage("PopNormLeft"), framework::NilObjectException);
    TestResources empty;
    QWidget window;
    PillButton button(&window);
    button.setGeometry(0, 0, 86, 20);
    button.SetCaption("Go");
    // Polishing with the empty resources in place loads the cache, and each missing piece is held
    // as null.
    button.ensurePolished();
    EXPECT_EQ(PillButton::CachedImage("PopNormLeft"), nullptr);
    empty.Write("pop-norm-left.jpg", QSize(14, 19), kNormLeft);
    button.update();
    EXPECT_EQ(PillButton::CachedImage("PopNormLeft"), nullptr) << "the cache is never refilled";
    // Nothing is drawn for a missing piece, so even inside the button the pixel stays transparent.
    EXPECT_EQ(qAlpha(Rendered(&button).pixel(2, 2)), 0);
    PillButtonCache::Release();
}

TEST(PillButtonPieces, TheBuiltInPiecesMakeAPill) {
    testsupport::QtTestApplication();
    PillButtonCache::Release();
    // The pieces come from the bundle's resources folder instead of the test's own files.
    shell::testing::UseResourcesFolder(TM_BUNDLE_DIR "/Contents/Resources");
    QWidget window;
    window.resize(300, 60);
    PillButton push(&window), menu(&window);
    push.setGeometry(10, 10, 120, 20);
    push.SetCaption("Start Protection");
    push.SetEmbossed(true);
    menu.setGeometry(150, 10, 120, 20);
    menu.SetHasMenu(true);
    menu.SetHasColorDot(true);
    menu.SetDotColor(QColor(40, 180, 60));
    menu.SetCaption("Macintosh HD");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage normal = Rendered(&push);
    Keep(normal, "builtin-push-normal");
    Keep(Rendered(&menu), "builtin-menu-dot");
    Mouse(&push, QEvent::MouseButtonPress, {60, 9});
    const QImage pressed = Rendered(&push);
    Keep(pressed, "builtin-push-pressed");
    Mouse(&push, QEvent::MouseButtonRelease, {60, 9});
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0) << "the rounded end is cut out";
    EXPECT_EQ(qAlpha(normal.pixel(60, 2)), 255);
    EXPECT_NE(normal.pixel(60, 2), pressed.pixel(60, 2)) << "pressed looks otherwise";
    // The default folder is restored and the cache emptied, so later tests do not see the built-in
    // pieces.
    shell::testing::UseResourcesFolder(QString());
    PillButtonCache::Release();
}
