#include "TrashManager.h"

#include "VolumeIterator.h"
#include "Workspace.h"

#include <utility>

namespace {

constexpr const char *kMainApplicationID = "com.quorvex.Trovemark";

}  // namespace

TrashManager &TrashManager::GetShared() {
    static TrashManager shared;
    return shared;
}

TrashManager::~TrashManager() {
    Stop();
}

void TrashManager::Start() {
    if (myCompletionSource) return;
    CFRunLoopSourceContext context = {0,       this,    nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, RunLoopSourceCallback};
    myCompletionSource = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), myCompletionSource, kCFRunLoopDefaultMode);
    Refresh(true);
}

void TrashManager::Stop() {
    if (myTimer) {
        CFRunLoopTimerInvalidate(myTimer);
        CFRelease(myTimer);
        myTimer = nullptr;
    }
    // A check that is being stopped still signals the source as it ends: invalidated, the
    // source ignores that, and it is released only once the last monitor has gone.
    CFRunLoopSourceRef completion = std::exchange(myCompletionSource, nullptr);
    if (completion) CFRunLoopSourceInvalidate(completion);
    myHomeMonitor.reset();
    myVolumeMonitors.clear();
    if (completion) CFRelease(completion);
}

void TrashManager::Refresh(bool quiet) {
    if (!quiet) {
        myBusy = true;
        PostNotification(TRASHMANAGER_NOTIFICATION_NAME);
    }
    ResetTimer();
    const bool open = IsTrovemarkOpen();
    if (myHomeMonitor && myHomeMonitor->HasFailed()) myHomeMonitor.reset();
    std::erase_if(myVolumeMonitors, [](const auto &entry) { return entry.second->HasFailed(); });

    TrovemarkSettings home;
    home.LoadSettingsForHomeFolder();
    UpdateMonitor(myHomeMonitor, home, open);

    // A monitor whose volume is no longer listed stays until it reports failure.
    VolumeIterator volumes;
    while (volumes.Next()) {
        TrovemarkSettings settings;
        settings.LoadSettingsForVolume(volumes);
        auto &monitor = myVolumeMonitors[volumes.VolumeRefNum()];
        UpdateMonitor(monitor, settings, open);
        if (!monitor) myVolumeMonitors.erase(volumes.VolumeRefNum());
    }
    UpdateStatus();
}

void TrashManager::UpdateMonitor(std::unique_ptr<TrashMonitor> &monitor, const TrovemarkSettings &settings, bool open) {
    if (!settings.Enabled())
        monitor.reset();
    else if (monitor)
        monitor->Refresh(settings, open);  // expiry only while the main application is not open
    else
        monitor = std::make_unique<TrashMonitor>(settings, myCompletionSource, myTimings.monitor);
}

bool TrashManager::IsTrovemarkOpen() {
    return workspace::IsApplicationRunning(kMainApplicationID);
}

void TrashManager::ResetTimer() {
    if (myTimer) {
        CFRunLoopTimerInvalidate(myTimer);
        CFRelease(myTimer);
    }
    CFRunLoopTimerContext context = {0, this, nullptr, nullptr, nullptr};
    myTimer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + myTimings.refresh, 0, 0, 0,
                                   RunLoopTimerCallback, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), myTimer, kCFRunLoopDefaultMode);
}

void TrashManager::UpdateStatus() {
    if (!myBusy) return;
    if (myHomeMonitor && myHomeMonitor->IsChecking()) return;
    for (const auto &[refNum, monitor] : myVolumeMonitors)
        if (monitor->IsChecking()) return;
    myBusy = false;
    // Whoever ended the scan, it is announced: a timer refresh that finds every monitor idle
    // ends a requested scan as well as the end of its last check does.
    PostNotification(TRASHMANAGER_NOTIFICATION_NAME);
}

void TrashManager::HandleRunLoopSource() {
    UpdateStatus();
}

void TrashManager::RunLoopTimerCallback(CFRunLoopTimerRef, void *info) {
    static_cast<TrashManager *>(info)->Refresh(true);
}

void TrashManager::RunLoopSourceCallback(void *info) {
    static_cast<TrashManager *>(info)->HandleRunLoopSource();
}
