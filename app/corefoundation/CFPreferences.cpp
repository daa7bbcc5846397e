/*
 * Reads, writes and synchronizes application preferences through Core Foundation's preference
 * functions, converting keys and application IDs to Core Foundation strings. Reads tell an absent
 * key from a stored value, and writes take any property list wrapper.
 */
#include "CFPreferences.h"

#include "CFBoolean.h"
#include "CarbonBinding.h"

#include <CoreFoundation/CFPreferences.h>

#include <CFStringRef.h>

namespace CoreFoundation {

using framework::CFStringRef;

bool CFPreferences::Sync(const QString &applicationID, bool allUsersThisHost) {
    // Without allUsersThisHost, only the current user's values for the application on any host are
    // synchronized.
    if (!allUsersThisHost) return BY_NAME(CFPreferencesAppSynchronize)(CFStringRef(applicationID).Get());
    const auto synchronize = BY_NAME(CFPreferencesSynchronize);
    return synchronize(CFStringRef(applicationID).Get(), static_cast<::CFStringRef>(AnyUser()),
                       static_cast<::CFStringRef>(CurrentHost()));
}

bool CFPreferences::Enabled(const QString &key, const QString &applicationID, bool defaultValue) {
    // exists shows whether the key is stored at all, so a stored false is told apart from the
    // default.
    Boolean exists = 0;
    const auto get = BY_NAME(CFPreferencesGetAppBooleanValue);
    const Boolean value = get(CFStringRef(key).Get(), CFStringRef(applicationID).Get(), &exists);
    return exists ? value != 0 : defaultValue;
}

QString CFPreferences::Text(const QString &key, const QString &applicationID) {
    const auto copy = BY_NAME(CFPreferencesCopyAppValue);
    const CFPropertyListRef value = copy(CFStringRef(key).Get(), CFStringRef(applicationID).Get());
    if (!value) return {};
    // CFPreferencesCopyAppValue follows the Copy rule, so a value of another type is released
    // before empty text is returned.
    if (CFGetTypeID(value) != CFStringGetTypeID()) {
        CFRelease(value);
        return {};
    }
    // Adopt takes over the copied reference, so it is released once the text has been read.
    return CFStringRef::Adopt(static_cast<::CFStringRef>(value)).Text();
}

void CFPreferences::SetEnabled(const QString &key, const QString &applicationID, bool value) {
    // The shared true and false objects are stored as a Core Foundation boolean rather than a
    // number.
    SetValue(key, applicationID, value ? CFBoolean::GetTrue() : CFBoolean::GetFalse());
}

void CFPreferences::SetValue(const QString &key, const QString &applicationID,
                             const std::shared_ptr<CFPropertyList> &value) {
    // A nil value or an empty application ID makes the call do nothing; the key is not checked.
    if (!value || applicationID.isEmpty()) return;
    CFPreferencesSetAppValue(CFStringRef(key).Get(), value->PropertyListReference(), CFStringRef(applicationID).Get());
}

CFTypeRef CFPreferences::AnyUser() {
    // The any-user and current-host references are read once and cached in function-local statics.
    static const CFTypeRef anyUser = GetAnyUser();
    return anyUser;
}

CFTypeRef CFPreferences::CurrentHost() {
    static const CFTypeRef currentHost = GetCurrentHost();
    return currentHost;
}

}  // namespace CoreFoundation
