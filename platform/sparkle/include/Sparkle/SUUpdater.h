/* The update framework's C entry points, exported by the library
 * Frameworks/Sparkle.framework/Sparkle of the application bundle and bound by name at run time.
 *
 * An updater reads the feed address (SUFeedURL) and the version (CFBundleVersion, shown as
 * CFBundleShortVersionString) from its bundle's Info.plist, fetches the feed, an RSS document of
 * versions, and tells the user about a newer version, offering its page in the browser. It never
 * downloads or runs anything. No error crosses these functions: a failure answers null, false or
 * nothing. Every call belongs on the thread of the Qt application object. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SU_EXPORT __attribute__((visibility("default")))

typedef struct SUUpdater SUUpdater;

/* The host's handler of the will-relaunch event; context is what the host registered. */
typedef void (*SUUpdaterWillRelaunchCallback)(void *context);

/* The updater of the application's own bundle; null without a Qt application object. */
SU_EXPORT SUUpdater *SUUpdaterCreate(void);
/* The updater of the bundle folder at that path (X.app); null without a Qt application object
 * or when the folder does not exist. */
SU_EXPORT SUUpdater *SUUpdaterCreateForBundle(const char *bundlePath);
/* Ends a running check and closes the updater's window. */
SU_EXPORT void SUUpdaterRelease(SUUpdater *updater);

/* Raised before the framework relaunches the application. The framework installs nothing, so
 * it never relaunches by itself: tests raise the event with SUUpdaterWillRelaunchForTesting. */
SU_EXPORT void SUUpdaterSetWillRelaunchCallback(SUUpdater *updater, SUUpdaterWillRelaunchCallback callback, void *context);

/* A check with a window: it says "checking", then that a newer version is available (with a
 * button opening its page), that this is the latest version, or why the check failed. */
SU_EXPORT void SUUpdaterCheckForUpdates(SUUpdater *updater);
/* A check without a window, unless a newer version is available: then it is offered. */
SU_EXPORT void SUUpdaterCheckForUpdatesInBackground(SUUpdater *updater);
/* A check is running. A second check while one runs joins it (an interactive one shows it). */
SU_EXPORT int SUUpdaterUpdateInProgress(SUUpdater *updater);

/* For tests: the time a check may take (default 30 seconds), and the will-relaunch event of
 * every updater raised now. */
SU_EXPORT void SUUpdaterSetTimeoutForTesting(SUUpdater *updater, int milliseconds);
SU_EXPORT void SUUpdaterWillRelaunchForTesting(void);

#ifdef __cplusplus
}
#endif
