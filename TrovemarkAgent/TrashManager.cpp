#include "TrashManager.h"

#include "VolumeIterator.h"
#include "VolumeQuestion.h"
#include "Workspace.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace {

constexpr const char *kMainApplicationID = "com.quorvex.Trovemark";

// The monotonic time, in microseconds, that many seconds from now.
int64_t Monotonic(CFTimeInterval seconds) {
    return g_get_monotonic_time() + static_cast<int64_t>(seconds * G_USEC_PER_SEC);
}

gboolean LookAtMountTable(gpointer) {
    TMLookAtMountTable();
    return G_SOURCE_CONTINUE;
}

gboolean MountTableChanged(gint, GIOCondition, gpointer manager) {
    static_cast<TrashManager *>(manager)->HandleMountChange();
    return G_SOURCE_CONTINUE;
}

// No later than the volume's mount, however late the agent got to it: what was trashed there
// since is new. None for a volume mounted before the agent first looked.
std::optional<timespec> MountedAfter(int16_t refNum) {
    SInt64 seconds = 0;
    UInt32 nanoseconds = 0;
    if (!TMVolumeMountedAfter(refNum, &seconds, &nanoseconds)) return std::nullopt;
    return timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
}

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
    WatchMountTable();
    Refresh(true);
}

void TrashManager::Stop() {
    DropTimer();
    DropRetryTimer();
    myStartRetries.clear();
    DropMountWatch();
    myAwaited.clear();
    myAwaitedOnce.clear();
    // A check that is being stopped still signals the source as it ends: invalidated, the
    // source ignores that, and it is released only once the last monitor has gone.
    CFRunLoopSourceRef completion = std::exchange(myCompletionSource, nullptr);
    if (completion) CFRunLoopSourceInvalidate(completion);
    std::vector<Ending> endings = EndVolumeMonitors(completion);
    myHomeMonitor.reset();
    for (const Ending &ending : endings)
        if (ending.volume.Answered()) ending.ended.wait();
    if (completion) CFRelease(completion);
}

// Every volume monitor is destroyed on a worker of its own, all at once, while its volume is
// asked whether it answers. One whose volume does not answer is not waited for: a thread of it
// may be waiting in the kernel on that volume, which nothing can end or join. It ends on its own
// when the volume answers, at the latest with the process, holding the completion source till
// then.
std::vector<TrashManager::Ending> TrashManager::EndVolumeMonitors(CFRunLoopSourceRef completion) {
    std::vector<Ending> endings;
    for (auto &[refNum, monitor] : myVolumeMonitors) {
        std::promise<void> ended;
        endings.push_back({VolumeQuestion(refNum), ended.get_future()});
        if (completion) CFRetain(completion);
        std::thread([monitor = std::move(monitor), completion, ended = std::move(ended)]() mutable {
            monitor.reset();
            if (completion) CFRelease(completion);
            ended.set_value();
        }).detach();
    }
    myVolumeMonitors.clear();
    return endings;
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
        const bool newMount = myListedVolumes.insert(volumes.VolumeRefNum()).second;
        auto &monitor = myVolumeMonitors[volumes.VolumeRefNum()];
        UpdateMonitor(monitor, settings, open, newMount ? MountedAfter(volumes.VolumeRefNum()) : std::nullopt);
        if (!monitor) myVolumeMonitors.erase(volumes.VolumeRefNum());
    }
    AwaitLeftOut(volumes);
    ScheduleRetries();
    UpdateStatus();
}

// A stick slow to answer as it is plugged in is protected as soon as it answers, not at the next
// timer refresh: what is trashed and emptied on it meanwhile would be lost. Only a volume never
// listed is awaited, once: a hung share costs nothing until it answers, and one that is always
// slow brings one refresh more, not one after every answer.
void TrashManager::AwaitLeftOut(const VolumeIterator &volumes) {
    for (const auto &[refNum, question] : volumes.LeftOut()) {
        if (myListedVolumes.contains(refNum) || !myAwaitedOnce.insert(refNum).second) continue;
        if (!myCompletionSource) continue;
        myAwaited.emplace(refNum, question);
        CFRetain(myCompletionSource);
        question.WhenAnswered([source = myCompletionSource] {
            CFRunLoopSourceSignal(source);
            CFRunLoopWakeUp(CFRunLoopGetMain());
            CFRelease(source);
        });
    }
}

void TrashManager::UpdateMonitor(std::unique_ptr<TrashMonitor> &monitor, const TrovemarkSettings &settings, bool open,
                                 std::optional<timespec> mounted) {
    if (!settings.Enabled())
        monitor.reset();
    else if (monitor)
        monitor->Refresh(settings, open);  // expiry only while the main application is not open
    else
        monitor = std::make_unique<TrashMonitor>(settings, myCompletionSource, myTimings.monitor, mounted);
}

bool TrashManager::IsTrovemarkOpen() {
    return workspace::IsApplicationRunning(kMainApplicationID);
}

void TrashManager::ResetTimer() {
    ArmTimer(myTimings.refresh);
}

void TrashManager::ArmTimer(CFTimeInterval seconds) {
    DropTimer();
    // Setting the wall clock back must not hold the refreshes up: a GLib time-out on the main
    // run loop's context counts monotonic time.
    myTimer = g_timeout_source_new(static_cast<guint>(seconds * 1000.0));
    myTimerDue = Monotonic(seconds);
    g_source_set_callback(myTimer, RunLoopTimerCallback, this, nullptr);
    g_source_attach(myTimer, g_main_context_default());
}

void TrashManager::DropTimer() {
    if (!myTimer) return;
    g_source_destroy(myTimer);
    g_source_unref(myTimer);
    myTimer = nullptr;
}

// A stick is protected from about its mount on, not from the next timer refresh: what is
// trashed and emptied at once to free space on it is kept too. The kernel marks the table with
// POLLPRI at each change; a burst of changes (a stick's partitions, a remount) brings one
// refresh, at the time the first one set.
void TrashManager::WatchMountTable() {
    myMountTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (myMountTable < 0) return;  // the timer's refreshes still find new volumes
    myMountWatch = g_unix_fd_source_new(myMountTable, G_IO_PRI);
    g_source_set_callback(myMountWatch, G_SOURCE_FUNC(&MountTableChanged), this, nullptr);
    g_source_attach(myMountWatch, g_main_context_default());
    // A new volume is placed at the last look at the table that did not list it, not when the
    // agent got to it: looked at four times a second, what was trashed there a moment before it
    // came (kept there elsewhere, or copied along) is not taken for new and kept twice.
    myMountLook = g_timeout_source_new(250);
    g_source_set_callback(myMountLook, &LookAtMountTable, nullptr, nullptr);
    g_source_attach(myMountLook, g_main_context_default());
}

void TrashManager::DropMountWatch() {
    for (GSource *source : {std::exchange(myMountWatch, nullptr), std::exchange(myMountLook, nullptr)}) {
        if (!source) continue;
        g_source_destroy(source);
        g_source_unref(source);
    }
    if (myMountTable >= 0) close(std::exchange(myMountTable, -1));
}

void TrashManager::HandleMountChange() {
    if (myTimer && myTimerDue <= Monotonic(myTimings.mountChanged)) return;
    ArmTimer(myTimings.mountChanged);
}

bool TrashManager::AnyMonitorFailedWhileWorking() const {
    const auto failed = [](TrashMonitor &monitor) { return monitor.HasFailed() && !monitor.HasFailedToStart(); };
    if (myHomeMonitor && failed(*myHomeMonitor)) return true;
    for (const auto &[refNum, monitor] : myVolumeMonitors)
        if (failed(*monitor)) return true;
    return false;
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
    // A monitor that failed while working is replaced by the refresh that this brings forward
    // (not in a loop with a place that keeps failing). One that could not even start would
    // fail again at once: it is tried again some seconds on (its lock may be free by then).
    if (AnyMonitorFailedWhileWorking()) ArmTimer(myTimings.replaceFailed);
    ScheduleRetries();
    // A volume left out of a refresh answered: it is walked at once.
    if (std::erase_if(myAwaited, [](const auto &awaited) { return awaited.second.Answered(); })) ArmTimer(0);
    UpdateStatus();
}

std::unique_ptr<TrashMonitor> *TrashManager::MonitorAt(const Place &place) {
    if (!place) return myHomeMonitor ? &myHomeMonitor : nullptr;
    const auto found = myVolumeMonitors.find(*place);
    return found == myVolumeMonitors.end() ? nullptr : &found->second;
}

// A place that cannot start (a stick whose items folder is not the user's) costs a try of its
// own at each growing wait while it stays plugged in: no refresh, no check of another Trash.
// Its waits start anew once its monitor has worked, or it has none.
void TrashManager::ScheduleRetries() {
    std::erase_if(myStartRetries, [&](const auto &retry) {
        const std::unique_ptr<TrashMonitor> *monitor = MonitorAt(retry.first);
        return !monitor || ((*monitor)->HasFailed() && !(*monitor)->HasFailedToStart());
    });
    const auto schedule = [&](const Place &place, TrashMonitor &monitor) {
        if (!monitor.HasFailedToStart()) return;
        const auto [retry, first] = myStartRetries.try_emplace(place);
        if (retry->second.due) return;
        retry->second.wait = first ? myTimings.retryFailedStart : std::min(retry->second.wait * 2, myTimings.refresh);
        retry->second.due = Monotonic(retry->second.wait);
    };
    if (myHomeMonitor) schedule(std::nullopt, *myHomeMonitor);
    for (const auto &[refNum, monitor] : myVolumeMonitors) schedule(refNum, *monitor);

    DropRetryTimer();
    std::optional<int64_t> first;
    for (const auto &[place, retry] : myStartRetries)
        if (retry.due && (!first || *retry.due < *first)) first = retry.due;
    if (!first || !myCompletionSource) return;
    const int64_t wait = std::max<int64_t>(*first - g_get_monotonic_time(), 0);
    myRetryTimer = g_timeout_source_new(static_cast<guint>((wait + 999) / 1000));
    g_source_set_callback(myRetryTimer, RetryTimerCallback, this, nullptr);
    g_source_attach(myRetryTimer, g_main_context_default());
}

void TrashManager::RetryFailedStarts() {
    const int64_t now = g_get_monotonic_time();
    for (auto &[place, retry] : myStartRetries) {
        if (!retry.due || *retry.due > now) continue;
        retry.due.reset();
        std::unique_ptr<TrashMonitor> *monitor = MonitorAt(place);
        if (!monitor || !(*monitor)->HasFailedToStart()) continue;
        *monitor = std::make_unique<TrashMonitor>((*monitor)->CopySettings(), myCompletionSource, myTimings.monitor);
    }
    ScheduleRetries();
}

void TrashManager::DropRetryTimer() {
    if (!myRetryTimer) return;
    g_source_destroy(myRetryTimer);
    g_source_unref(std::exchange(myRetryTimer, nullptr));
}

int TrashManager::RetryTimerCallback(void *info) {
    auto *manager = static_cast<TrashManager *>(info);
    // The time-out ends with this call; the tries arm a new one.
    g_source_unref(std::exchange(manager->myRetryTimer, nullptr));
    manager->RetryFailedStarts();
    return G_SOURCE_REMOVE;
}

int TrashManager::RunLoopTimerCallback(void *info) {
    auto *manager = static_cast<TrashManager *>(info);
    // The time-out ends with this call; the refresh arms a new one.
    g_source_unref(std::exchange(manager->myTimer, nullptr));
    manager->Refresh(true);
    return G_SOURCE_REMOVE;
}

void TrashManager::RunLoopSourceCallback(void *info) {
    static_cast<TrashManager *>(info)->HandleRunLoopSource();
}
