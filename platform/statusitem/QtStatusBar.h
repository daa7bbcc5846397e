// The desktop's status bar as Qt's system tray shows it.
#pragma once

#include "StatusBar.h"

#include <QString>

namespace statusitem {

class QtStatusBar : public StatusBar {
public:
    // Pictures are looked up by name in the resources folder.
    explicit QtStatusBar(const std::string &resourcesFolder);
    std::unique_ptr<StatusItem> AddItem(const std::string &imageName, const std::string &menuTitle,
                                        MenuNeedsUpdate menuNeedsUpdate) override;

private:
    QString myResources;
};

}  // namespace statusitem
