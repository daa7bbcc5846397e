// One preference domain: the values of $XDG_CONFIG_HOME/<name>.plist (default ~/.config) as
// last read, with the changes this process made since its last write on top of them.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFPropertyList.h>

#include <mutex>
#include <string>

namespace cf {

class PreferenceDomain {
public:
    explicit PreferenceDomain(std::string name);
    ~PreferenceDomain();
    PreferenceDomain(const PreferenceDomain &) = delete;
    PreferenceDomain &operator=(const PreferenceDomain &) = delete;

    // A plain reverse-DNS style name: not empty, no "/" and no "..".
    static bool IsPlainName(const std::string &name);

    CFPropertyListRef CopyValue(CFStringRef key);
    // A null value removes the key; a value that is no property list is ignored.
    void SetValue(CFStringRef key, CFPropertyListRef value);
    CFArrayRef CopyKeys();
    // Writes this process's changes over what the file holds now, then keeps the result as
    // the domain's values; false when the write failed (the changes are kept for a retry).
    bool Synchronize();

private:
    std::string Path() const;
    CFMutableDictionaryRef ReadFile() const;
    CFMutableDictionaryRef Values();  // read on first use; under myMutex

    const std::string myName;
    std::mutex myMutex;
    CFMutableDictionaryRef myValues = nullptr;
    CFMutableDictionaryRef myChanges;  // key → new value, or kCFNull for a removed key
};

}  // namespace cf
