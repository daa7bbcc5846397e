// The agent program around its coordinator: launching and terminating, the optional status
// item with its menu, the preference "displaymenu", and the events exchanged with the main
// application. Everything runs on the main thread.
#pragma once

#include "EventBus.h"
#include "StatusBar.h"

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string>

class AppController {
public:
    enum class Delivery { Normal, Last };

    // The agent's bundle identifier: its name on the bus and its preference domain.
    static constexpr const char *kAgentID = "com.quorvex.TrovemarkAgent";

    // The status bar may be null: the desktop has none, and the agent shows no item.
    AppController(events::EventBus &events, statusitem::StatusBar *statusBar);

    // Starts the agent's work: observer, coordinator, status item, event handlers, "hllo".
    // False, with nothing started, when no place can be protected: the agent is to quit, and
    // why is left in its preferences for the main application.
    bool applicationDidFinishLaunching();
    // Stops it, in the reverse order, and says "gbye" last.
    void applicationWillTerminate();
    // The coordinator changed: "redy" once it is no longer busy.
    void handleNotification();
    // Handles "scan" and "tvpf"; anything else is ignored.
    void handleAppleEvent(const std::string &eventClass, const std::string &eventID);
    // Sends an event to the main application; lost when it does not run.
    void sendAppleEvent(const std::string &eventID, const std::string &eventClass,
                        Delivery delivery = Delivery::Normal);
    // "displaymenu" is not a valid false.
    bool isStatusMenuEnabled();
    void enableStatusMenu();
    void disableStatusMenu();
    // Rebuilds the status menu before it opens.
    void menuNeedsUpdate(statusitem::StatusMenu &menu);
    void recoverItemSelected();
    void prefsItemSelected();

private:
    static void NotificationCallback(CFNotificationCenterRef center, void *observer, CFNotificationName name,
                                     const void *object, CFDictionaryRef userInfo);
    // Leaves why protection cannot start where the main application reads it; empty clears it.
    static void LeaveTrouble(const std::string &trouble);
    // Launches the main application and sends it the page event once it is there.
    void ShowPage(const std::string &page);

    events::EventBus &myEvents;
    statusitem::StatusBar *myStatusBar;
    std::unique_ptr<statusitem::StatusItem> myStatusItem;
};
