// The status bar of the desktop: an optional item with a picture and a menu, as the agent
// shows it. The agent's controller sees the bar only through these interfaces.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace statusitem {

// The menu of an item, filled by its owner each time before it opens.
class StatusMenu {
public:
    virtual ~StatusMenu() = default;
    virtual int NumberOfItems() const = 0;
    virtual void RemoveItemAtIndex(int index) = 0;
    // An item without action does nothing when chosen.
    virtual void AddItem(const std::string &title, std::function<void()> action, bool enabled) = 0;
    virtual void AddSeparatorItem() = 0;
};

// An item in the bar; destroying it removes it from the bar.
class StatusItem {
public:
    virtual ~StatusItem() = default;
};

class StatusBar {
public:
    using MenuNeedsUpdate = std::function<void(StatusMenu &)>;

    virtual ~StatusBar() = default;
    // A new item showing the picture of the given name from the program's resources, with a
    // menu of the given title that `menuNeedsUpdate` fills before it opens; null when the
    // desktop has no status bar to show it in.
    virtual std::unique_ptr<StatusItem> AddItem(const std::string &imageName, const std::string &menuTitle,
                                                MenuNeedsUpdate menuNeedsUpdate) = 0;
};

}  // namespace statusitem
