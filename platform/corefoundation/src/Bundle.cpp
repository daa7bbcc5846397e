// Bundles. A bundle is a folder and what its Info.plist says, read once when the bundle is
// made. Two bundles are loaded for the whole run: the main bundle, around the program's own
// executable, and the Carbon bundle, which is this library: data symbols are looked up in
// their images by name.
#include "DictionaryFile.h"
#include "Runtime.h"

#include <CoreFoundation/CFBundle.h>

#include <dlfcn.h>
#include <limits.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

struct __CFBundle final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeBundle;
    __CFBundle(fs::path bundleFolder, fs::path executableFile, CFDictionaryRef infoDictionary, void *loadedImage)
        : CFObject(kType),
          folder(std::move(bundleFolder)),
          executable(std::move(executableFile)),
          info(infoDictionary),
          image(loadedImage) {}
    ~__CFBundle() override { CFRelease(info); }
    std::string Describe() const override { return "<CFBundle " + folder.string() + ">"; }

    const fs::path folder;
    const fs::path executable;  // empty when the bundle has none
    const CFDictionaryRef info;
    void *const image;  // the loaded image whose data symbols the bundle answers, or null
};

namespace {

CFStringRef CarbonIdentifier() { return CFSTR("com.apple.Carbon"); }

bool IsFolder(const fs::path &path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool IsFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Where the bundle's parts lie: its Contents folder, or the folder itself for a flat bundle.
fs::path ContentsOf(const fs::path &folder) { return IsFolder(folder / "Contents") ? folder / "Contents" : folder; }

CFDictionaryRef EmptyDictionary() {
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

CFDictionaryRef ReadInfo(const fs::path &folder) {
    CFDictionaryRef info = cf::ReadDictionaryFile(ContentsOf(folder) / "Info.plist", cf::FileOwner::Anyone);
    return info ? info : EmptyDictionary();
}

// MacOS/<CFBundleExecutable>. The name comes from a file, so only a plain file name counts.
fs::path ExecutableIn(const fs::path &folder, CFDictionaryRef info) {
    const std::string name = cf::TextOf(CFDictionaryGetValue(info, CFSTR("CFBundleExecutable")));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    const fs::path executable = ContentsOf(folder) / "MacOS" / name;
    return IsFile(executable) ? executable : fs::path();
}

__CFBundle *Loaded(fs::path folder, fs::path executable, CFDictionaryRef info, void *image) {
    auto *bundle = new __CFBundle(std::move(folder), std::move(executable), info, image);
    bundle->MakeImmortal();
    return bundle;
}

// Name.app/Contents/MacOS/program lies in the bundle Name.app; any other program in the flat
// bundle of its own folder.
__CFBundle *MakeMainBundle() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const bool inApp = macos.filename() == "MacOS" && contents.filename() == "Contents" &&
                       contents.parent_path().extension() == ".app";
    const fs::path folder = inApp ? contents.parent_path() : macos;
    return Loaded(folder, executable, ReadInfo(folder), dlopen(nullptr, RTLD_NOW));
}

__CFBundle *MakeCarbonBundle() {
    Dl_info where{};
    dladdr(reinterpret_cast<void *>(&CFBundleGetTypeID), &where);
    std::error_code error;
    const fs::path library = fs::absolute(where.dli_fname ? where.dli_fname : "", error);
    const void *keys[] = {CFSTR("CFBundleIdentifier"), CFSTR("CFBundleExecutable")};
    CFStringRef name = CFStringCreateWithCString(nullptr, library.filename().c_str(), kCFStringEncodingUTF8);
    const void *values[] = {CarbonIdentifier(), name};
    CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    CFRelease(name);
    return Loaded(library.parent_path(), library, info, dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

__CFBundle *CarbonBundle() {
    static __CFBundle *const carbon = MakeCarbonBundle();
    return carbon;
}

CFURLRef URLOf(const fs::path &path, bool isFolder) {
    const std::string text = path.string();
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                                   static_cast<CFIndex>(text.size()), isFolder);
}

// The URL of a folder of the bundle's parts, or null when the bundle has no such folder.
CFURLRef PartURL(CFBundleRef bundle, const char *part) {
    auto *b = cf::As<__CFBundle>(bundle);
    if (!b) return nullptr;
    const fs::path folder = ContentsOf(b->folder) / part;
    return IsFolder(folder) ? URLOf(folder, true) : nullptr;
}

}  // namespace

extern "C" {

CFTypeID CFBundleGetTypeID(void) { return cf::kTypeBundle; }

CFBundleRef CFBundleGetMainBundle(void) {
    static __CFBundle *const main = MakeMainBundle();
    return main;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (!bundleID) return nullptr;
    if (CFEqual(bundleID, CarbonIdentifier())) return CarbonBundle();
    CFBundleRef main = CFBundleGetMainBundle();
    CFStringRef mainID = CFBundleGetIdentifier(main);
    return mainID && CFEqual(bundleID, mainID) ? main : nullptr;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    UInt8 path[PATH_MAX];
    if (!bundleURL || !CFURLGetFileSystemRepresentation(bundleURL, true, path, sizeof path)) return nullptr;
    fs::path folder = fs::path(reinterpret_cast<const char *>(path)).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    if (!IsFolder(folder)) return nullptr;
    CFDictionaryRef info = ReadInfo(folder);
    fs::path executable = ExecutableIn(folder, info);
    return new __CFBundle(std::move(folder), std::move(executable), info, nullptr);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    auto *b = cf::As<__CFBundle>(bundle);
    return b ? URLOf(b->folder, true) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    auto *b = cf::As<__CFBundle>(bundle);
    return b && !b->executable.empty() ? URLOf(b->executable, false) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) { return PartURL(bundle, "Resources"); }

CFURLRef CFBundleCopyPrivateFrameworksURL(CFBundleRef bundle) { return PartURL(bundle, "Frameworks"); }

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    auto *b = cf::As<__CFBundle>(bundle);
    return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
    return info && key ? CFDictionaryGetValue(info, key) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    CFTypeRef identifier = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIdentifier"));
    return CFGetTypeID(identifier) == CFStringGetTypeID() ? static_cast<CFStringRef>(identifier) : nullptr;
}

void *CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName) {
    auto *b = cf::As<__CFBundle>(bundle);
    const std::string name = cf::TextOf(symbolName);
    void *own = b && b->image && !name.empty() ? dlsym(b->image, name.c_str()) : nullptr;
    if (!own) return nullptr;
    // A program that uses a constant of a library directly holds a copy of it (a copy
    // relocation) that everyone, the library included, reads and writes from then on: the
    // address in use is the process-wide one, when the library is in the global scope.
    void *global = dlsym(RTLD_DEFAULT, name.c_str());
    return global ? global : own;
}

}  // extern "C"
