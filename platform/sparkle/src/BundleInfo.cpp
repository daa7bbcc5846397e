/*
 * Reads the updater's settings from a bundle's Info.plist: each key is looked up through Core
 * Foundation, only string values count, and they come back trimmed, with empty standing for absent
 * or not a string. InfoOf falls back from the short version to the version and from the name to
 * the executable's name.
 */
#include "BundleInfo.h"

#include <CoreFoundation/CFString.h>

#include <vector>

namespace sparkle {
namespace {

// The text of a string value of the Info.plist; empty for anything else.
QString Value(CFBundleRef bundle, const char *key) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, name);
    CFRelease(name);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
    const auto text = static_cast<CFStringRef>(value);
    // The buffer holds the worst-case UTF-8 byte count of the string plus one byte for the
    // terminating NUL that CFStringGetCString writes.
    std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1);
    if (!CFStringGetCString(text, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return {};
    return QString::fromUtf8(buffer.data()).trimmed();
}

QString FirstOf(const QString &text, const QString &otherwise) { return text.isEmpty() ? otherwise : text; }

}  // namespace

BundleInfo InfoOf(CFBundleRef bundle) {
    const QString version = Value(bundle, "CFBundleVersion");
    return {Value(bundle, "SUFeedURL"), version.toStdString(),
            FirstOf(Value(bundle, "CFBundleShortVersionString"), version),
            FirstOf(Value(bundle, "CFBundleName"), Value(bundle, "CFBundleExecutable"))};
}

}  // namespace sparkle
