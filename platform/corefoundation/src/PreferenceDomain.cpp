/*
 * Keeps one preference domain in memory: the values last read from its file, plus a dictionary of
 * changes made since the last successful write. Values are read lazily on first use; SetValue
 * applies a change to both the values and myChanges, and Synchronize rereads the file, replays
 * myChanges on top and writes the result. myMutex guards myValues and myChanges in every public
 * method.
 */
#include "PreferenceDomain.h"

#include "DictionaryFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cf {

namespace {

CFMutableDictionaryRef NewDictionary() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Read at every use: the environment decides, as it may for a child process.
std::string ConfigHome() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; otherwise HOME, then the effective user's password
    // entry, and with neither the path becomes /.config.
    if (xdg && xdg[0] == '/') return xdg;
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd *user = getpwuid(geteuid());
        home = user ? user->pw_dir : "";
    }
    return std::string(home) + "/.config";
}

void ApplyChange(const void *key, const void *value, void *values) {
    auto *dictionary = static_cast<CFMutableDictionaryRef>(values);
    // kCFNull marks a removed key, so this one function serves both SetValue and the replay in
    // Synchronize.
    if (value == kCFNull)
        CFDictionaryRemoveValue(dictionary, key);
    else
        CFDictionarySetValue(dictionary, key, value);
}

}  // namespace

PreferenceDomain::PreferenceDomain(std::string name) : myName(std::move(name)), myChanges(NewDictionary()) {}

PreferenceDomain::~PreferenceDomain() {
    // myValues stays null when the domain was never read.
    if (myValues) CFRelease(myValues);
    CFRelease(myChanges);
}

bool PreferenceDomain::IsPlainName(const std::string &name) {
    // Any "..", not just a whole path part, is refused, so "a..b" fails too.
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

std::string PreferenceDomain::Path() const { return ConfigHome() + "/" + myName + ".plist"; }

// A missing, foreign or malformed file reads as an empty domain: every key takes its default.
CFMutableDictionaryRef PreferenceDomain::ReadFile() const {
    CFDictionaryRef stored = ReadDictionaryFile(Path(), FileOwner::User);
    if (!stored) return NewDictionary();
    CFMutableDictionaryRef values = CFDictionaryCreateMutableCopy(nullptr, 0, stored);
    CFRelease(stored);
    return values;
}

CFMutableDictionaryRef PreferenceDomain::Values() {
    if (!myValues) myValues = ReadFile();
    return myValues;
}

CFPropertyListRef PreferenceDomain::CopyValue(CFStringRef key) {
    if (!key) return nullptr;
    std::lock_guard lock(myMutex);
    CFPropertyListRef value = CFDictionaryGetValue(Values(), key);
    return value ? CFRetain(value) : nullptr;
}

void PreferenceDomain::SetValue(CFStringRef key, CFPropertyListRef value) {
    if (!key || (value && !CFPropertyListIsValid(value, kCFPropertyListXMLFormat_v1_0))) return;
    // A copy, so that a mutable value changed later by the caller does not change the domain.
    CFPropertyListRef stored = value ? CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable) : kCFNull;
    // A failed copy leaves the domain unchanged.
    if (!stored) return;
    std::lock_guard lock(myMutex);
    ApplyChange(key, stored, Values());
    CFDictionarySetValue(myChanges, key, stored);
    // Only a created copy is released, since kCFNull was not created here; both dictionaries keep
    // their own retain.
    if (value) CFRelease(stored);
}

CFArrayRef PreferenceDomain::CopyKeys() {
    std::lock_guard lock(myMutex);
    CFMutableDictionaryRef values = Values();
    const CFIndex count = CFDictionaryGetCount(values);
    std::vector<const void *> keys(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(values, keys.data(), nullptr);
    // The array retains the keys, so it stays valid after later changes to the domain.
    return CFArrayCreate(nullptr, keys.data(), count, &kCFTypeArrayCallBacks);
}

bool PreferenceDomain::Synchronize() {
    std::lock_guard lock(myMutex);
    // Rereading keeps keys other writers changed, unless this process changed the same key.
    CFMutableDictionaryRef merged = ReadFile();
    CFDictionaryApplyFunction(myChanges, ApplyChange, merged);
    bool written = true;
    // With no changes nothing is written, yet the reread values still replace the cached ones.
    if (CFDictionaryGetCount(myChanges) > 0) {
        written = WriteDictionaryFile(Path(), merged);
        if (written) CFDictionaryRemoveAllValues(myChanges);
    }
    if (myValues) CFRelease(myValues);
    // The merged values replace the cache even when the write failed, so this process still sees
    // its own changes.
    myValues = merged;
    return written;
}

}  // namespace cf
