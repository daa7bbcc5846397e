// The window as a screen reader and a keyboard work it, through Qt's accessibility interface
// (each control's role, name, state and actions) on the offscreen platform: every action does
// what a click does, and the toolbar's page buttons agree with the page shown whoever presses
// them. The status button's Start and options menu are in ProtectStatusTest, with an agent.
#include "WindowTest.h"

#include "Listbox.h"
#include "UninstallSheet.h"
#include "VolumeSheet.h"

#include "controls/ButtonCanvas.h"
#include "controls/PillButton.h"
#include "controls/StatusCanvas.h"
#include "model/TrovemarkAgent.h"

#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace mainwindowtest;
using mainwindow::Listbox;
using mainwindow::UninstallSheet;
using mainwindow::VolumeSheet;
using Actions = QAccessibleActionInterface;

QAccessibleInterface *Accessible(QObject *control) { return QAccessible::queryAccessibleInterface(control); }

// What an assistive technology does to press a control: the action of that name, which the
// control must offer.
void DoAction(QObject *control, const QString &action) {
    QAccessibleInterface *accessible = Accessible(control);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action)) << action.toStdString();
    accessible->actionInterface()->doAction(action);
}

QToolButton *ToolButton(const MainWin &window, QAction *item) {
    return qobject_cast<QToolButton *>(window.ToolbarButtons()->widgetForAction(item));
}

// Runs `act` on the modal sheet of that class once it shows, while the object lives.
template <class Sheet> class WhenShown {
public:
    explicit WhenShown(std::function<void(Sheet &)> act) {
        myTimer.setInterval(10);
        QObject::connect(&myTimer, &QTimer::timeout, [this, act] {
            auto *sheet = dynamic_cast<Sheet *>(QApplication::activeModalWidget());
            if (!sheet || !sheet->isVisible()) return;
            myTimer.stop();
            shown = true;
            act(*sheet);
        });
        myTimer.start();
    }
    bool shown = false;

private:
    QTimer myTimer;
};

class AccessibilityTest : public WindowTest {};

// What a screen reader reads of each control that takes input, and of the status light; the
// custom-painted ones as Qt's own. The status follows the agent, whichever runs on the machine.
TEST_F(AccessibilityTest, EveryControlShowsItsRoleNameStateAndActions) {
    MainWin &window = Opened();
    const mainwindow::MainToolbar *toolbar = window.ToolbarButtons();
    const QStringList press{Actions::pressAction(), Actions::setFocusAction()};
    const QStringList toggle{Actions::toggleAction(), Actions::setFocusAction()};
    const QString light[] = {"Green", "Yellow", "Red"};
    const struct {
        QWidget *control;
        QAccessible::Role role;
        QString name;
        QStringList actions;
        bool focusable, checkable, checked;
        QString value;
    } controls[] = {
        {ToolButton(window, toolbar->ProtectItem), QAccessible::CheckBox, "Protect", toggle, true, true, true, ""},
        {ToolButton(window, toolbar->RecoverItem), QAccessible::CheckBox, "Recover", toggle, true, true, false, ""},
        {ToolButton(window, toolbar->PreferencesItem), QAccessible::CheckBox, "Preferences", toggle, true, true, false, ""},
        {window.StatusBall(), QAccessible::Graphic, "Status light", {}, false, false, false, light[window.StatusBall()->Status()]},
        {window.StatusButton(), QAccessible::Button, window.StatusButton()->caption(), press, true, false, false, ""},
        {window.VolumeBox(), QAccessible::Tree, "", {}, true, false, false, ""},
        {window.RefreshButton(), QAccessible::Button, "Refresh", press, true, false, false, ""},
        {window.StatusIconBox(), QAccessible::CheckBox, "Display status menu icon", toggle, true, true, true, ""},
        {window.UpdatesBox(), QAccessible::CheckBox, "Check for updates automatically", toggle, true, true, true, ""},
        {window.SoundBox(), QAccessible::CheckBox, "Play sound:", toggle, true, true, true, ""},
        {window.RevealBox(), QAccessible::CheckBox, "Reveal recovered items in file manager", toggle, true, true, true, ""},
        {window.SoundMenu(), QAccessible::ComboBox, "Default", {Actions::showMenuAction(), Actions::pressAction()}, true,
         false, false, "Default"},
    };
    EXPECT_TRUE(QStringList({"Start", "Options..."}).contains(window.StatusButton()->caption()));
    for (const auto &c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString() + " " + c.name.toStdString());
        QAccessibleInterface *accessible = Accessible(c.control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), c.role);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
        const QStringList actions = accessible->actionInterface() ? accessible->actionInterface()->actionNames() : QStringList();
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(bool(accessible->state().focusable), c.focusable);
        EXPECT_EQ(bool(accessible->state().checkable), c.checkable);
        EXPECT_EQ(bool(accessible->state().checked), c.checked);
        if (!c.value.isEmpty()) {
            EXPECT_EQ(accessible->text(QAccessible::Value), c.value);
        }
    }
}

// Whoever presses a page button, the page follows, the buttons agree with their items and
// exactly one is pushed: the pushed one pressed again stays pushed and keeps its page.
TEST_F(AccessibilityTest, ThePageFollowsItsToolbarButtonHoweverItIsPressed) {
    MainWin &window = Opened();
    mainwindow::MainToolbar *toolbar = window.ToolbarButtons();
    const struct {
        const char *way;
        std::function<void(QToolButton *)> press;
    } ways[] = {
        {"assistive technology's Toggle", [](QToolButton *button) { DoAction(button, Actions::toggleAction()); }},
        {"Space with the focus on it",
         [](QToolButton *button) {
             button->setFocus(Qt::TabFocusReason);
             QTest::keyClick(button, Qt::Key_Space);
         }},
        {"click", [](QToolButton *button) { QTest::mouseClick(button, Qt::LeftButton); }},
    };
    const int32_t pages[] = {1, 2, 2, 0, 0, 1, 1};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        for (int32_t page : pages) {
            SCOPED_TRACE(page);
            QToolButton *button = ToolButton(window, toolbar->PageItem(page));
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << "Tab reaches it";
            way.press(button);
            EXPECT_TRUE(SpinUntil([&] { return window.Panel()->Value() == page && window.Panel()->CurrentPage(); }));
            Spin(20);  // a button let go of is pushed again on the next turn of the loop
            EXPECT_EQ(window.Panel()->Value(), page);
            for (int32_t other = 0; other < 3; ++other) {
                EXPECT_EQ(toolbar->PageItem(other)->isChecked(), other == page) << "item " << other;
                EXPECT_EQ(ToolButton(window, toolbar->PageItem(other))->isChecked(), other == page) << "button " << other;
                EXPECT_EQ(bool(Accessible(ToolButton(window, toolbar->PageItem(other)))->state().checked), other == page);
            }
        }
        ShowPage(window, [&] { window.SetPanelValue(0); });
    }
}

// Each check box of the Preferences page, toggled by an assistive technology, stores its
// setting as a click does.
TEST_F(AccessibilityTest, PreferenceBoxesToggleAndStoreAsByAClick) {
    MainWin &window = Opened();
    ShowPage(window, [&] { window.SetPanelValue(2); });
    const struct {
        QCheckBox *box;
        std::function<bool()> stored;
    } boxes[] = {
        {window.UpdatesBox(), Preferences::UpdateAutomatically},
        {window.RevealBox(), Preferences::RevealItems},
        {window.SoundBox(), Preferences::PlaySound},
        {window.StatusIconBox(), model::TrovemarkAgent::DisplayStatusMenu},
    };
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.box->text().toStdString());
        for (bool checked : {false, true}) {
            DoAction(b.box, Actions::toggleAction());
            EXPECT_EQ(b.box->isChecked(), checked);
            EXPECT_EQ(b.stored(), checked);
            EXPECT_EQ(bool(Accessible(b.box)->state().checked), checked);
        }
    }
    EXPECT_TRUE(window.SoundMenu()->isEnabled()) << "the sound box is checked again";
}

// The sound pop-up menu opens through its action, answering at once; the keys choose from it.
TEST_F(AccessibilityTest, TheSoundMenuOpensThroughItsActionAndTheKeysChoose) {
    MainWin &window = Opened();
    ShowPage(window, [&] { window.SetPanelValue(2); });
    QComboBox *menu = window.SoundMenu();
    DoAction(menu, Actions::showMenuAction());
    ASSERT_TRUE(SpinUntil([&] { return menu->view()->isVisible(); }));
    QTest::keyClick(menu->view(), Qt::Key_Down);
    QTest::keyClick(menu->view(), Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return !menu->view()->isVisible(); }));
    EXPECT_EQ(menu->currentText(), "Alternate 1") << "past the separator";
    EXPECT_EQ(Preferences::RecoverSound(), "moved");
    EXPECT_EQ(Accessible(menu)->text(QAccessible::Value), "Alternate 1");
}

// Return in the volume list opens the selected volume's sheet, as a double-click does; its check
// box and buttons work through their actions, and Save stores the setting.
TEST_F(AccessibilityTest, TheVolumeSheetOpensWithReturnAndItsControlsWorkThroughTheirActions) {
    MainWin &window = Opened();
    Listbox *box = window.VolumeBox();
    ASSERT_GT(box->topLevelItemCount(), 0);
    box->setCurrentItem(box->topLevelItem(0));
    box->setFocus();
    const auto status = [&] { return box->topLevelItem(0)->data(1, Qt::AccessibleTextRole).toString(); };
    ASSERT_EQ(status(), "Enabled");

    WhenShown<VolumeSheet> cancel([](VolumeSheet &sheet) {
        DoAction(sheet.ProtectBox(), Actions::toggleAction());
        EXPECT_FALSE(sheet.ProtectBox()->isChecked());
        DoAction(sheet.CancelButton(), Actions::pressAction());
    });
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return cancel.shown && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(status(), "Enabled") << "cancelled";

    WhenShown<VolumeSheet> save([](VolumeSheet &sheet) {
        DoAction(sheet.ProtectBox(), Actions::toggleAction());
        DoAction(sheet.SaveButton(), Actions::pressAction());
    });
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(SpinUntil([&] { return save.shown && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(status(), "Disabled") << "saved";
}

TEST_F(AccessibilityTest, TheUninstallSheetsCancelWorksThroughItsAction) {
    MainWin &window = Opened();
    window.ShowUninstallSheet();
    UninstallSheet &sheet = UninstallSheet::Shared();
    ASSERT_TRUE(SpinUntil([&] { return sheet.isVisible(); }));
    auto *cancel = sheet.findChild<QPushButton *>("CancelButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(Accessible(cancel)->text(QAccessible::Name), "Cancel");
    // A closed sheet deletes itself.
    const QPointer<UninstallSheet> shown(&sheet);
    DoAction(cancel, Actions::pressAction());
    EXPECT_TRUE(SpinUntil([&] { return !shown || !shown->isVisible(); }));
}

// The refresh button of the Recover page searches again when pressed by an assistive
// technology or a key, as by a click.
TEST_F(AccessibilityTest, TheRefreshButtonPressesThroughItsActionAndItsKeys) {
    MainWin &window = Opened();
    ShowPage(window, [&] { window.SetPanelValue(1); });
    controls::ButtonCanvas *refresh = window.RefreshButton();
    ASSERT_TRUE(SpinUntil([&] { return refresh->isVisible(); }));
    QSignalSpy pressed(refresh, &controls::ButtonCanvas::Action);
    DoAction(refresh, Actions::pressAction());
    refresh->setFocus(Qt::TabFocusReason);
    QTest::keyClick(refresh, Qt::Key_Space);
    EXPECT_EQ(pressed.count(), 2);
}

}  // namespace
