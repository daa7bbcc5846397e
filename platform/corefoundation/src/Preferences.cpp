// Application preferences: each domain is one file of the user (PreferenceDomain).
#include "DictionaryFile.h"
#include "PreferenceDomain.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPreferences.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

using cf::PreferenceDomain;

namespace {

// The main bundle's identifier; for a program outside a bundle that has one, its own name.
const std::string &CurrentApplication() {
    static const std::string name = [] {
        std::string identifier = cf::TextOf(CFBundleGetIdentifier(CFBundleGetMainBundle()));
        if (!identifier.empty()) return identifier;
        std::error_code error;
        return std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    }();
    return name;
}

// The domain an application identifier names; null for a name that could leave the config
// folder or that is empty.
PreferenceDomain *Domain(CFStringRef applicationID) {
    if (!applicationID) return nullptr;
    std::string name;
    if (CFEqual(applicationID, kCFPreferencesCurrentApplication))
        name = CurrentApplication();
    else if (CFEqual(applicationID, kCFPreferencesAnyApplication))
        name = ".GlobalPreferences";
    else
        name = cf::TextOf(applicationID);
    if (!PreferenceDomain::IsPlainName(name)) return nullptr;

    struct Domains {
        std::mutex lock;
        std::map<std::string, std::unique_ptr<PreferenceDomain>> byName;
    };
    static auto *const domains = new Domains;  // never destroyed: threads may still read at exit
    std::lock_guard guard(domains->lock);
    auto &domain = domains->byName[name];
    if (!domain) domain = std::make_unique<PreferenceDomain>(name);
    return domain.get();
}

// There is no system-wide or per-host store here: every user and host scope maps to the
// user's own file of the domain, kCFPreferencesAnyUser included.
PreferenceDomain *Domain(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    return userName && hostName ? Domain(applicationID) : nullptr;
}

bool SameText(CFStringRef text, CFStringRef other) {
    return CFStringCompare(text, other, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

// A boolean, a number (non-zero is true) or the text "YES", "NO", "true" or "false" in any case.
std::optional<bool> BooleanOf(CFPropertyListRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    if (type == CFNumberGetTypeID()) {
        double number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        return number != 0;
    }
    if (type == CFStringGetTypeID()) {
        auto text = static_cast<CFStringRef>(value);
        if (SameText(text, CFSTR("YES")) || SameText(text, CFSTR("true"))) return true;
        if (SameText(text, CFSTR("NO")) || SameText(text, CFSTR("false"))) return false;
    }
    return std::nullopt;
}

// A number, or text holding a whole decimal number.
std::optional<CFIndex> IntegerOf(CFPropertyListRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFNumberGetTypeID()) {
        CFIndex number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberCFIndexType, &number);
        return number;
    }
    if (type == CFStringGetTypeID()) {
        const std::string text = cf::TextOf(value);
        char *end = nullptr;
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && *end == '\0' && errno == 0) return CFIndex(number);
    }
    return std::nullopt;
}

// The value of the key read through the conversion; `valid` tells whether it had that form.
template <class T>
T Read(CFStringRef key, CFStringRef applicationID, Boolean *valid, std::optional<T> (*convert)(CFPropertyListRef)) {
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, applicationID);
    const std::optional<T> result = value ? convert(value) : std::nullopt;
    if (value) CFRelease(value);
    if (valid) *valid = result.has_value();
    return result.value_or(T{});
}

}  // namespace

extern "C" {

const CFStringRef kCFPreferencesAnyApplication = CFSTR("kCFPreferencesAnyApplication");
const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");
const CFStringRef kCFPreferencesAnyHost = CFSTR("kCFPreferencesAnyHost");
const CFStringRef kCFPreferencesCurrentHost = CFSTR("kCFPreferencesCurrentHost");
const CFStringRef kCFPreferencesAnyUser = CFSTR("kCFPreferencesAnyUser");
const CFStringRef kCFPreferencesCurrentUser = CFSTR("kCFPreferencesCurrentUser");

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID) {
    PreferenceDomain *domain = Domain(applicationID);
    return domain ? domain->CopyValue(key) : nullptr;
}

Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID, Boolean *keyExistsAndHasValidFormat) {
    return Read<bool>(key, applicationID, keyExistsAndHasValidFormat, BooleanOf);
}

CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID, Boolean *keyExistsAndHasValidFormat) {
    return Read<CFIndex>(key, applicationID, keyExistsAndHasValidFormat, IntegerOf);
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID) {
    if (PreferenceDomain *domain = Domain(applicationID)) domain->SetValue(key, value);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) {
    PreferenceDomain *domain = Domain(applicationID);
    return domain && domain->Synchronize();
}

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName) {
    PreferenceDomain *domain = Domain(applicationID, userName, hostName);
    return domain ? domain->CopyValue(key) : nullptr;
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName) {
    if (PreferenceDomain *domain = Domain(applicationID, userName, hostName)) domain->SetValue(key, value);
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    PreferenceDomain *domain = Domain(applicationID, userName, hostName);
    return domain && domain->Synchronize();
}

CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    PreferenceDomain *domain = Domain(applicationID, userName, hostName);
    return domain ? domain->CopyKeys() : nullptr;
}

}  // extern "C"
