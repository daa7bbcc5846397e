// The status item on Qt's system tray, on the offscreen platform (which has no tray).
#include "QtStatusBar.h"
#include "QtStatusItem.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

using namespace statusitem;

namespace {

class QtStatusItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }

    // The item's menu has no parent widget, so it is a top-level widget and can be found here by
    // its title.
    static QMenu *MenuTitled(const QString &title) {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->title() == title) return menu;
        return nullptr;
    }

    // What the menu shows, one text per item: its title, "-" for a separator, "(off)" when disabled.
    static std::vector<std::string> Items(QMenu &menu) {
        std::vector<std::string> items;
        for (QAction *action : menu.actions())
            items.push_back(action->isSeparator() ? "-"
                                                  : action->text().toStdString() + (action->isEnabled() ? "" : "(off)"));
        return items;
    }

    static void Open(QMenu &menu) {
        // popup emits aboutToShow, which makes the item refill the menu; hiding it right away
        // keeps it from staying open.
        menu.popup(QPoint(0, 0));
        menu.hide();
    }
};

TEST_F(QtStatusItemTest, WithoutATrayNoItemIsMade) {
    // The test depends on the offscreen platform having no tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QtStatusBar bar("/nonexistent");
    int updates = 0;
    // AddItem returns null before any item is built, so the callback never runs and no menu
    // exists.
    EXPECT_EQ(bar.AddItem("menuicon.png", "Menu", [&](StatusMenu &) { ++updates; }), nullptr);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(MenuTitled("Menu"), nullptr);
}

TEST_F(QtStatusItemTest, TheMenuIsRebuiltEachTimeItOpens) {
    int opened = 0, chosen = 0;
    // The item is built directly because AddItem makes none without a tray. Its constructor fills
    // the menu once at once.
    auto item = std::make_unique<QtStatusItem>("/nonexistent/menuicon.png", "Menu", [&](StatusMenu &menu) {
        while (menu.NumberOfItems() > 0) menu.RemoveItemAtIndex(0);
        menu.AddItem("Statement " + std::to_string(++opened), nullptr, false);
        menu.AddSeparatorItem();
        menu.AddItem("Choose", [&] { ++chosen; }, true);
    });
    QMenu *menu = MenuTitled("Menu");
    ASSERT_NE(menu, nullptr);
    // The counter is 1 from the constructor's fill. The two openings below refill twice, giving
    // "Statement 3".
    EXPECT_EQ(Items(*menu), (std::vector<std::string>{"Statement 1(off)", "-", "Choose"})) << "filled at once";
    Open(*menu);
    Open(*menu);
    EXPECT_EQ(Items(*menu), (std::vector<std::string>{"Statement 3(off)", "-", "Choose"}));
    // Item 2 is "Choose" and raises the count. Item 0 was added without an action, so triggering
    // it leaves the count at 1.
    menu->actions().at(2)->trigger();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(chosen, 1);
    // Destroying the item destroys its menu member, so no menu titled "Menu" is left.
    item.reset();
    EXPECT_EQ(MenuTitled("Menu"), nullptr) << "the menu goes with its item";
}

}  // namespace
