#include "AppController.h"

#include "ItemsFolderLock.h"
#include "TrashManager.h"
#include "Workspace.h"

#include <chrono>

namespace {

constexpr const char *kMainApplicationID = "com.quorvex.Trovemark";
constexpr const char *kAgentClass = "u@25";
constexpr const char *kImageName = "menuicon.png";
constexpr const char *kMenuTitle = "Trovemark";
// A page event for an application just launched waits this long for it to appear on the bus.
constexpr std::chrono::seconds kLaunchWait{30};

struct Code {
    const char *eventClass, *eventID;
};
constexpr Code kScan{"scan", "scan"};
constexpr Code kPreferences{"tvpf", "tvpf"};
constexpr const char *kRecoverPage = "tvrv";

// The agent's own preference domain.
CFStringRef AgentDomain() {
    static const CFStringRef domain = CFStringCreateWithCString(nullptr, AppController::kAgentID, kCFStringEncodingUTF8);
    return domain;
}

}  // namespace

AppController::AppController(events::EventBus &events, statusitem::StatusBar *statusBar)
    : myEvents(events), myStatusBar(statusBar) {}

bool AppController::applicationDidFinishLaunching() {
    // Without its lock folder the agent can keep no items folder: running on, it would pass
    // for a protector while it protects nothing.
    const std::string trouble = ItemsFolderLock::FolderTrouble();
    LeaveTrouble(trouble);
    if (!trouble.empty()) return false;
    TrashManager &manager = TrashManager::GetShared();
    CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), this, NotificationCallback, nullptr,
                                    manager.Object(), CFNotificationSuspensionBehaviorDeliverImmediately);
    manager.Start();
    if (isStatusMenuEnabled()) enableStatusMenu();
    for (const Code code : {kScan, kPreferences})
        myEvents.InstallHandler(code.eventClass, code.eventID,
                                [this, code] { handleAppleEvent(code.eventClass, code.eventID); });
    sendAppleEvent("hllo", kAgentClass);
    return true;
}

void AppController::applicationWillTerminate() {
    for (const Code code : {kScan, kPreferences}) myEvents.RemoveHandler(code.eventClass, code.eventID);
    disableStatusMenu();
    TrashManager &manager = TrashManager::GetShared();
    CFNotificationCenterRemoveObserver(CFNotificationCenterGetLocalCenter(), this, nullptr, manager.Object());
    manager.Stop();
    sendAppleEvent("gbye", kAgentClass, Delivery::Last);
}

void AppController::handleNotification() {
    if (!TrashManager::GetShared().IsBusy()) sendAppleEvent("redy", kAgentClass);
}

void AppController::handleAppleEvent(const std::string &eventClass, const std::string &eventID) {
    if (eventClass == kScan.eventClass && eventID == kScan.eventID)
        TrashManager::GetShared().Refresh(false);
    else if (eventClass == kPreferences.eventClass && eventID == kPreferences.eventID)
        isStatusMenuEnabled() ? enableStatusMenu() : disableStatusMenu();
}

void AppController::sendAppleEvent(const std::string &eventID, const std::string &eventClass, Delivery delivery) {
    if (delivery == Delivery::Last)
        myEvents.SendLast(kMainApplicationID, eventClass, eventID);
    else
        myEvents.Send(kMainApplicationID, eventClass, eventID);
}

bool AppController::isStatusMenuEnabled() {
    const CFStringRef domain = AgentDomain();
    // Re-read, so that a value the main application has just written is seen.
    CFPreferencesAppSynchronize(domain);
    Boolean valid = false;
    const Boolean enabled = CFPreferencesGetAppBooleanValue(CFSTR("displaymenu"), domain, &valid);
    return !valid || enabled;
}

void AppController::LeaveTrouble(const std::string &trouble) {
    const CFStringRef key = CFSTR("cannotstart");  // the main application reads it there
    const CFStringRef domain = AgentDomain();
    CFPreferencesAppSynchronize(domain);
    const CFPropertyListRef left = CFPreferencesCopyAppValue(key, domain);
    const CFStringRef text = CFStringCreateWithCString(nullptr, trouble.c_str(), kCFStringEncodingUTF8);
    // Written only when it changes: an agent that starts well does not write the file each time.
    if (trouble.empty() ? left != nullptr : !left || !CFEqual(left, text)) {
        CFPreferencesSetAppValue(key, trouble.empty() ? nullptr : text, domain);
        CFPreferencesAppSynchronize(domain);
    }
    if (left) CFRelease(left);
    CFRelease(text);
}

void AppController::enableStatusMenu() {
    if (myStatusItem || !myStatusBar) return;
    myStatusItem =
        myStatusBar->AddItem(kImageName, kMenuTitle, [this](statusitem::StatusMenu &menu) { menuNeedsUpdate(menu); });
}

void AppController::disableStatusMenu() {
    myStatusItem.reset();
}

void AppController::menuNeedsUpdate(statusitem::StatusMenu &menu) {
    while (menu.NumberOfItems() > 0) menu.RemoveItemAtIndex(0);
    // A fixed statement: the agent runs only while protection is on.
    menu.AddItem("Trash Protection Enabled", nullptr, false);
    menu.AddSeparatorItem();
    menu.AddItem(
        "Recover Deleted Items...", [this] { recoverItemSelected(); }, true);
    menu.AddSeparatorItem();
    menu.AddItem(
        "Trovemark Preferences...", [this] { prefsItemSelected(); }, true);
}

void AppController::recoverItemSelected() {
    ShowPage(kRecoverPage);
}

void AppController::prefsItemSelected() {
    ShowPage(kPreferences.eventClass);
}

void AppController::ShowPage(const std::string &page) {
    workspace::LaunchApplication(kMainApplicationID);
    // Not lost while the application is still starting: sent as soon as it is on the bus.
    myEvents.SendWhenRunning(kMainApplicationID, page, page, kLaunchWait);
}

void AppController::NotificationCallback(CFNotificationCenterRef, void *observer, CFNotificationName, const void *,
                                         CFDictionaryRef) {
    static_cast<AppController *>(observer)->handleNotification();
}
