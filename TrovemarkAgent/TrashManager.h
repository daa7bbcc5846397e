// The agent's single coordinator. It owns one TrashMonitor for the home folder's Trash and
// one for each protected volume, hands them fresh settings at every refresh (every 30
// seconds, a moment after the mount table changes, and at once when the main application
// asks for a scan), replaces monitors that failed (one that could not start alone, after a
// wait that grows with each try), and keeps a busy state that tells when a
// requested scan has been completed by every monitor, announced by
// TRASHMANAGER_NOTIFICATION_NAME. Main thread only.
#pragma once

#include "NotifyingObject.h"
#include "TrashMonitor.h"
#include "VolumeIterator.h"
#include "VolumeQuestion.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

typedef struct _GSource GSource;

inline constexpr const char *TRASHMANAGER_NOTIFICATION_NAME = "TrashManagerChanged";

// The coordinator's timing; tests shorten it.
struct TrashManagerTimings {
    CFTimeInterval refresh = 30.0;
    TrashMonitorTimings monitor;
    CFTimeInterval replaceFailed = 1.0;  // how soon a monitor that failed while working is replaced
    CFTimeInterval mountChanged = 1.0;   // how soon a change of the mount table brings a refresh
    // How soon a monitor that could not take its items folder is tried again; the wait doubles
    // with each try that fails, up to the refresh's.
    CFTimeInterval retryFailedStart = 5.0;
};

class TrashManager : public NotifyingObject {
public:
    static TrashManager &GetShared();
    ~TrashManager();
    TrashManager(const TrashManager &) = delete;
    TrashManager &operator=(const TrashManager &) = delete;

    // Creates the completion source, watches the mount table and refreshes; nothing when
    // already started.
    void Start();
    // Drops the timer, the watch and the completion source and destroys every monitor; one of a
    // volume that does not answer is left to end on its own.
    void Stop();
    // Re-reads every settings file and brings the monitors in line; a refresh that is not
    // quiet is a requested scan.
    void Refresh(bool quiet);
    bool IsBusy() const { return myBusy; }
    // The main application is running.
    bool IsTrovemarkOpen();
    // The next timer refresh comes a full interval from now.
    void ResetTimer();
    // Clears busy once no monitor is checking.
    void UpdateStatus();
    // A monitor's check has ended, or a monitor failed.
    void HandleRunLoopSource();
    // A volume was mounted or unmounted: the refresh comes within a moment.
    void HandleMountChange();

    static int RunLoopTimerCallback(void *info);  // a GSourceFunc
    static int RetryTimerCallback(void *info);    // a GSourceFunc
    static void RunLoopSourceCallback(void *info);

    void SetTimings(const TrashManagerTimings &timings) { myTimings = timings; }

private:
    TrashManager() = default;
    // Arms the one refresh timer to fire once, that many seconds from now.
    void ArmTimer(CFTimeInterval seconds);
    void DropTimer();
    void WatchMountTable();
    void DropMountWatch();
    bool AnyMonitorFailedWhileWorking() const;
    // A volume's reference number, or none for the home folder.
    using Place = std::optional<int16_t>;
    std::unique_ptr<TrashMonitor> *MonitorAt(const Place &place);
    // Gives each monitor that could not start its next try, and arms the retry timer for the
    // first one due; forgets the tries of places that have no such monitor any more.
    void ScheduleRetries();
    // Puts a new monitor in the place of each one that could not start and is due.
    void RetryFailedStarts();
    void DropRetryTimer();
    // Volumes the walk left out because they had not answered in time are awaited: the answer
    // brings a refresh (see HandleRunLoopSource).
    void AwaitLeftOut(const VolumeIterator &volumes);
    // A volume monitor being destroyed, and the question whether its volume answers.
    struct Ending {
        VolumeQuestion volume;
        std::future<void> ended;
    };
    std::vector<Ending> EndVolumeMonitors(CFRunLoopSourceRef completion);
    // Creates, refreshes or destroys the monitor of one place after its settings.
    // `mounted`: no later than the mount of a volume that this refresh lists first, for its monitor.
    void UpdateMonitor(std::unique_ptr<TrashMonitor> &monitor, const TrovemarkSettings &settings, bool open,
                       std::optional<timespec> mounted = {});

    std::unique_ptr<TrashMonitor> myHomeMonitor;
    std::map<int16_t, std::unique_ptr<TrashMonitor>> myVolumeMonitors;
    GSource *myTimer = nullptr;  // a GLib time-out: it follows the monotonic clock
    int64_t myTimerDue = 0;      // when it fires, in GLib's monotonic microseconds
    GSource *myMountWatch = nullptr;  // /proc/self/mountinfo, marked at each change of the table
    GSource *myMountLook = nullptr;   // a look at the table four times a second
    int myMountTable = -1;
    // Every volume a refresh has listed (numbers are never given again): the monitor that replaces
    // a failed one there is no new mount's, and what it kept since the change is no arrival.
    std::set<int16_t> myListedVolumes;
    // The volumes left out of a refresh whose answer has not come yet, by number, and every
    // volume awaited so far.
    std::map<int16_t, VolumeQuestion> myAwaited;
    std::set<int16_t> myAwaitedOnce;
    // The places whose monitor could not start: when the next try is due (none while a try
    // runs), and the wait before the last one.
    struct StartRetry {
        std::optional<int64_t> due;  // in GLib's monotonic microseconds
        CFTimeInterval wait = 0;
    };
    std::map<Place, StartRetry> myStartRetries;
    GSource *myRetryTimer = nullptr;
    CFRunLoopSourceRef myCompletionSource = nullptr;
    bool myBusy = false;
    TrashManagerTimings myTimings;
};
