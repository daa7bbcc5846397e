/*
 * Builds the main toolbar's three page toggles in one exclusive action group, with a fixed-width
 * spacer before the Preferences toggle. IconOf turns a picture into an icon and gives an empty
 * icon for a null picture. PageItem maps a page index to its toggle in the same order the page
 * panel uses.
 */
#include "MainToolbar.h"

#include <shell/Pictures.h>

#include <QAction>
#include <QActionGroup>
#include <QIcon>

namespace mainwindow {

namespace {

constexpr int kIconSize = 32;
constexpr int kSpaceWidth = 32;

QIcon IconOf(const framework::PicturePtr &picture) {
    return picture ? QIcon(QPixmap::fromImage(picture->Composed())) : QIcon();
}

}  // namespace

MainToolbar::MainToolbar(QWidget *parent) : QToolBar(parent) {
    setMovable(false);
    setFloatable(false);
    toggleViewAction()->setVisible(false);  // the window's menu offers no way to hide it
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kIconSize, kIconSize));
    auto *pages = new QActionGroup(this);
    // Exclusive: checking one toggle unchecks the others, and clicking the checked one leaves it
    // checked.
    pages->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const auto toggle = [&](const char *name, const char *caption, const framework::PicturePtr &icon) {
        auto *item = new QAction(IconOf(icon), caption, pages);
        item->setObjectName(name);
        item->setCheckable(true);
        item->setEnabled(true);
        item->setToolTip(QString());
        addAction(item);
        // The button widget exists only after addAction, so its focus policy is set here; TabFocus
        // lets Tab reach it without a click taking focus.
        widgetForAction(item)->setFocusPolicy(Qt::TabFocus);
        return item;
    };
    ProtectItem = toggle("ProtectItem", "Protect", shell::protecticon());
    RecoverItem = toggle("RecoverItem", "Recover", shell::recovericon());
    auto *space = new QWidget(this);
    space->setFixedWidth(kSpaceWidth);
    // addWidget wraps the spacer in an action, which then gets a name and text like the toggles.
    SpaceItem = addWidget(space);
    SpaceItem->setObjectName("SpaceItem");
    SpaceItem->setText("Untitled");
    PreferencesItem = toggle("PreferencesItem", "Preferences", shell::prefsicon());
}

QAction *MainToolbar::PageItem(int32_t page) const {
    QAction *const items[] = {ProtectItem, RecoverItem, PreferencesItem};
    // For example, page 2 gives PreferencesItem, while page 3 or -1 gives null instead of reading
    // past the array.
    return page >= 0 && page < 3 ? items[page] : nullptr;
}

}  // namespace mainwindow
