// A desktop with a status bar, for the agent's status item: an X server (Xvfb) and a
// StatusNotifierWatcher on the session bus. Qt shows a status item there as an object on its
// own bus connection, which it registers with the watcher, and takes it away when hidden.
#pragma once

#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace agentcontrol {

class TrayHost {
public:
    TrayHost();  // throws when the X server does not start
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    const std::string &Display() const { return myDisplay.Name(); }  // ":<number>"
    // How often a status item was registered (each showing registers anew).
    size_t Registrations() const { return myItems.size(); }
    // The item registered last still answers on the bus.
    bool ItemShown() const;

private:
    testsupport::VirtualDisplay myDisplay;
    GDBusConnection *myConnection = nullptr;
    unsigned myObject = 0;
    unsigned myName = 0;
    bool myNameOwned = false;
    std::vector<std::string> myItems;  // the bus names of the registered items
};

// Environment variables set or unset while the object lives.
class ScopedEnvironment {
public:
    // An empty value unsets the variable.
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>> &variables);
    ~ScopedEnvironment();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mySaved;
};

}  // namespace agentcontrol
