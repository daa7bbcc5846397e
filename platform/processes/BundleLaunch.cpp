#include "BundleLaunch.h"

#include "Workspace.h"

#include <CoreFoundation/CoreFoundation.h>

#include <climits>
#include <memory>
#include <type_traits>

namespace processes {

namespace {

struct Releaser {
    void operator()(const void *object) const { CFRelease(object); }
};
template <class Ref> using Holder = std::unique_ptr<std::remove_pointer_t<Ref>, Releaser>;

struct BundleInfo {
    std::string identifier, program;
};

std::string Text(CFStringRef text) {
    char buffer[1024];
    return text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

BundleInfo ReadBundle(const std::string &folder) {
    const Holder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8 *>(folder.data()), CFIndex(folder.size()), true));
    const Holder<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (!bundle) return {};
    const Holder<CFURLRef> executable(CFBundleCopyExecutableURL(bundle.get()));
    UInt8 path[PATH_MAX];
    if (!executable || !CFURLGetFileSystemRepresentation(executable.get(), true, path, sizeof path)) return {};
    return {Text(CFBundleGetIdentifier(bundle.get())), reinterpret_cast<const char *>(path)};
}

}  // namespace

std::string BundleProgram(const std::string &bundle) { return ReadBundle(bundle).program; }

bool LaunchBundle(const std::string &bundle) {
    const BundleInfo info = ReadBundle(bundle);
    // Looked for from its own program, the application of that identifier is this bundle.
    return !info.identifier.empty() && !info.program.empty() &&
           workspace::LaunchApplication(info.identifier, info.program);
}

}  // namespace processes
