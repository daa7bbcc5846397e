// A status item on Qt's system-tray icon, with its menu.
#pragma once

#include "StatusBar.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace statusitem {

class QtStatusItem : public StatusItem {
public:
    QtStatusItem(const QString &imagePath, const QString &menuTitle, StatusBar::MenuNeedsUpdate menuNeedsUpdate);
    ~QtStatusItem() override;

private:
    QMenu myMenu;
    QSystemTrayIcon myIcon;
};

}  // namespace statusitem
