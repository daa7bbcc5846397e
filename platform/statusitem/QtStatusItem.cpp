#include "QtStatusItem.h"

#include <QAction>
#include <QCursor>

namespace statusitem {

namespace {

class QtStatusMenu : public StatusMenu {
public:
    explicit QtStatusMenu(QMenu &menu) : myMenu(menu) {}

    int NumberOfItems() const override { return int(myMenu.actions().size()); }

    void RemoveItemAtIndex(int index) override {
        QAction *item = myMenu.actions().value(index);
        myMenu.removeAction(item);
        delete item;
    }

    void AddItem(const std::string &title, std::function<void()> action, bool enabled) override {
        QAction *item = myMenu.addAction(QString::fromStdString(title));
        item->setEnabled(enabled);
        if (action) QObject::connect(item, &QAction::triggered, item, [action] { action(); });
    }

    void AddSeparatorItem() override { myMenu.addSeparator(); }

private:
    QMenu &myMenu;
};

}  // namespace

QtStatusItem::QtStatusItem(const QString &imagePath, const QString &menuTitle,
                           StatusBar::MenuNeedsUpdate menuNeedsUpdate) {
    myMenu.setTitle(menuTitle);
    QObject::connect(&myMenu, &QMenu::aboutToShow, &myMenu, [this, menuNeedsUpdate] {
        QtStatusMenu menu(myMenu);
        menuNeedsUpdate(menu);
    });
    // Some tray hosts read the menu without announcing that it opens: it is never empty.
    QtStatusMenu menu(myMenu);
    menuNeedsUpdate(menu);
    myIcon.setIcon(QIcon(imagePath));
    myIcon.setContextMenu(&myMenu);
    // A click opens the menu, as on a menu bar; the context-menu click does so by itself.
    QObject::connect(&myIcon, &QSystemTrayIcon::activated, &myMenu, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) myMenu.popup(QCursor::pos());
    });
    myIcon.show();
}

QtStatusItem::~QtStatusItem() { myIcon.hide(); }

}  // namespace statusitem
