#include "Workspace.h"

#include "EventBus.h"

#include <CoreFoundation/CoreFoundation.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char **environ;

namespace workspace {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxInfoSize = 1 << 20;

struct BundleInfo {
    std::string identifier, executable;
};

std::string Text(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
    char buffer[1024];
    return CFStringGetCString(CFStringRef(value), buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

BundleInfo ReadInfo(const fs::path &bundle) {
    BundleInfo info;
    const fs::path path = bundle / "Contents" / "Info.plist";
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxInfoSize) return info;
    std::string bytes(size, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), std::streamsize(size));
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef plist = data ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr)
                                   : nullptr;
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        info.identifier = Text(CFDictionaryGetValue(CFDictionaryRef(plist), CFSTR("CFBundleIdentifier")));
        info.executable = Text(CFDictionaryGetValue(CFDictionaryRef(plist), CFSTR("CFBundleExecutable")));
    }
    if (plist) CFRelease(plist);
    if (data) CFRelease(data);
    return info;
}

// The program must lie in the bundle's MacOS folder itself: its name is a single component.
bool IsProgramName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool Spawn(const std::string &program) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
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
    return fs::read_symlink("/proc/self/exe", error).string();
}

std::vector<std::string> EnclosingBundles(const std::string &programPath) {
    std::vector<std::string> bundles;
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
        const BundleInfo info = ReadInfo(bundle);
        if (info.identifier != bundleID || !IsProgramName(info.executable)) continue;
        const std::string program = bundle + "/Contents/MacOS/" + info.executable;
        struct stat st;
        if (stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(program.c_str(), X_OK) == 0)
            return program;
    }
    return {};
}

bool LaunchApplication(const std::string &bundleID, const std::string &programPath) {
    if (IsApplicationRunning(bundleID)) return true;
    const std::string program = FindApplication(bundleID, programPath);
    return !program.empty() && Spawn(program);
}

bool IsApplicationRunning(const std::string &bundleID) { return events::EventBus().IsRunning(bundleID); }

}  // namespace workspace
