/*
 * Makes status items on Qt's system tray. AddItem returns null, without calling the callback, when
 * no tray is available; otherwise the item's picture is the resources folder joined with the image
 * name by "/".
 */
#include "QtStatusBar.h"

#include "QtStatusItem.h"

#include <QSystemTrayIcon>

namespace statusitem {

QtStatusBar::QtStatusBar(const std::string &resourcesFolder) : myResources(QString::fromStdString(resourcesFolder)) {}

std::unique_ptr<StatusItem> QtStatusBar::AddItem(const std::string &imageName, const std::string &menuTitle,
                                                 MenuNeedsUpdate menuNeedsUpdate) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<QtStatusItem>(myResources + "/" + QString::fromStdString(imageName),
                                          QString::fromStdString(menuTitle), std::move(menuNeedsUpdate));
}

}  // namespace statusitem
