/*
 * Finds and starts application bundles. ReadApplication reads a bundle's identifier and executable
 * through CoreFoundation, and EnclosingBundles lists the .app folders around a program path.
 * LaunchApplication starts the program of the innermost enclosing bundle with the wanted
 * identifier, in its own session, unless the event bus reports that identifier running.
 */
#include "Workspace.h"

#include "CFHolder.h"
#include "EventBus.h"

#include <CoreFoundation/CoreFoundation.h>
#include <glib.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>

extern char **environ;

namespace workspace {

namespace {

namespace fs = std::filesystem;

// A null string, or one whose UTF-8 form does not fit in 1024 bytes, gives an empty string.
std::string Text(CFStringRef text) {
    char buffer[1024];
    return text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

std::string Path(CFURLRef url) {
    UInt8 path[PATH_MAX];
    return url && CFURLGetFileSystemRepresentation(url, true, path, sizeof path) ? reinterpret_cast<char *>(path) : "";
}

bool Spawn(const std::string &program) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // SETSID gives the program its own session, and the empty mask with SETSIGMASK starts it with
    // no signal blocked, whatever the caller blocks.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    // Reaped by the main loop when it ends, so that it never lingers as a zombie.
    if (started) g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return started;
}

}  // namespace

std::string SelfProgram() {
    std::error_code error;
    // An unreadable link gives an empty path through the error code instead of an exception.
    return fs::read_symlink("/proc/self/exe", error).string();
}

Application ReadApplication(const std::string &bundle) {
    const CFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8 *>(bundle.data()), CFIndex(bundle.size()), true));
    const CFHolder<CFBundleRef> application(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (!application) return {};
    const CFHolder<CFURLRef> executable(CFBundleCopyExecutableURL(application.get()));
    std::string program = Path(executable.get());
    // A program that cannot be executed is returned empty, and FindApplication then skips that
    // bundle.
    if (access(program.c_str(), X_OK) != 0) program.clear();
    return {Text(CFBundleGetIdentifier(application.get())), program};
}

std::vector<std::string> EnclosingBundles(const std::string &programPath) {
    std::vector<std::string> bundles;
    // Walks up from the program's folder: /A.app/Contents/MacOS/p checks MacOS, Contents, then
    // /A.app. It stops at the root or an empty path, and it counts a folder only when its name
    // ends in .app and it holds a regular Contents/Info.plist.
    for (fs::path folder = fs::path(programPath).parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        std::error_code error;
        if (folder.extension() == ".app" && fs::is_regular_file(folder / "Contents" / "Info.plist", error))
            bundles.push_back(folder.string());
    }
    return bundles;
}

std::string FindApplication(const std::string &bundleID, const std::string &programPath) {
    for (const std::string &bundle : EnclosingBundles(programPath)) {
        const Application application = ReadApplication(bundle);
        if (application.identifier == bundleID && !application.program.empty()) return application.program;
    }
    return {};
}

bool LaunchApplication(const std::string &bundleID, const std::string &programPath) {
    // An application that is already running counts as launched, so no second copy starts.
    if (IsApplicationRunning(bundleID)) return true;
    const std::string program = FindApplication(bundleID, programPath);
    return !program.empty() && Spawn(program);
}

bool IsApplicationRunning(const std::string &bundleID) { return events::EventBus().IsRunning(bundleID); }

}  // namespace workspace
