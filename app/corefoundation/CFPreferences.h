// Application preferences through Core Foundation, one domain per application identifier.
// What is stored reaches the domain's file, and so other processes, only through Sync.
#pragma once

#include "CoreFoundation.h"

namespace CoreFoundation {

class CFPreferences {
public:
    CFPreferences() = delete;

    // Writes the domain's stored values to its file and reads in what others wrote there.
    static bool Sync(const QString &applicationID, bool allUsersThisHost = false);
    // The key's boolean; the default when it is absent or not a boolean.
    static bool Enabled(const QString &key, const QString &applicationID, bool defaultValue);
    static void SetEnabled(const QString &key, const QString &applicationID, bool value);
    // The key's text; empty when it is absent or no text.
    static QString Text(const QString &key, const QString &applicationID);
    // Nothing happens for no value or an empty application identifier.
    static void SetValue(const QString &key, const QString &applicationID,
                         const std::shared_ptr<CFPropertyList> &value);

    // The scope constants, read from the Carbon bundle once; null when it has none.
    static CFTypeRef AnyUser();
    static CFTypeRef CurrentHost();
    static CFTypeRef GetAnyUser() { return CarbonObject("kCFPreferencesAnyUser"); }
    static CFTypeRef GetCurrentHost() { return CarbonObject("kCFPreferencesCurrentHost"); }
};

}  // namespace CoreFoundation
