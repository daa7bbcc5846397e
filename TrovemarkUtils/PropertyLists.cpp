/*
 * Reads and writes typed values in Core Foundation dictionaries, and moves whole dictionaries to
 * and from property-list files. The setters do nothing when the dictionary or key is null. Each
 * getter goes through GetDictionaryValue, which checks the value's type; a missing or mistyped
 * value reads as false, 0 or the empty text. Files are reached through file URLs and Core
 * Foundation streams.
 */
#include "CFHolder.h"
#include "Utility.h"

#include <vector>

namespace Utility {

namespace {

// The holder owns the creation reference and releases it on return, while a dictionary made with
// the CF-type callbacks keeps its own; a failed creation gives null and leaves the dictionary
// unchanged.
void SetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFHolder<CFTypeRef> value) {
    if (dict && key && value) CFDictionarySetValue(dict, key, value.get());
}

// Takes the path's bytes with their size, so no terminator is read; false marks the URL as not a
// folder.
CFHolder<CFURLRef> FileURL(const std::string &path) {
    return CFHolder<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.data()), static_cast<CFIndex>(path.size()), false));
}

}  // namespace

void SetBooleanValue(CFMutableDictionaryRef dict, CFTypeRef key, bool value) {
    // The shared boolean constants are neither created nor released.
    if (dict && key) CFDictionarySetValue(dict, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void SetIntegerValue(CFMutableDictionaryRef dict, CFTypeRef key, int64_t value) {
    SetValue(dict, key, CFHolder<CFTypeRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value)));
}

void SetDoubleValue(CFMutableDictionaryRef dict, CFTypeRef key, double value) {
    SetValue(dict, key, CFHolder<CFTypeRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &value)));
}

// Text that is not UTF-8 makes no string: the dictionary is left as it was.
void SetStringValue(CFMutableDictionaryRef dict, CFTypeRef key, std::string value) {
    SetValue(dict, key,
             CFHolder<CFTypeRef>(CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8)));
}

CFTypeRef GetDictionaryValue(CFDictionaryRef dict, CFTypeRef key, CFTypeID type) {
    if (!dict || !key) return nullptr;
    const CFTypeRef value = CFDictionaryGetValue(dict, key);
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

bool GetBooleanValue(CFDictionaryRef dict, CFTypeRef key) {
    return GetDictionaryValue(dict, key, CFBooleanGetTypeID()) == kCFBooleanTrue;
}

int64_t GetIntegerValue(CFDictionaryRef dict, CFTypeRef key) {
    int64_t value = 0;
    // Any CF number is read as a 64-bit integer, whatever type it was stored as; without a number
    // the value stays 0.
    if (const CFTypeRef number = GetDictionaryValue(dict, key, CFNumberGetTypeID()))
        CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value);
    return value;
}

double GetDoubleValue(CFDictionaryRef dict, CFTypeRef key) {
    double value = 0.0;
    if (const CFTypeRef number = GetDictionaryValue(dict, key, CFNumberGetTypeID()))
        CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberDoubleType, &value);
    return value;
}

// A string that cannot be converted reads as the empty text.
std::string GetStringValue(CFDictionaryRef dict, CFTypeRef key) {
    const auto string = static_cast<CFStringRef>(GetDictionaryValue(dict, key, CFStringGetTypeID()));
    // An empty string answers before any buffer is sized.
    if (!string || CFStringGetLength(string) == 0) return {};
    // Sized for the string's largest possible UTF-8 form, plus one byte for the terminating zero.
    std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1);
    if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)) return {};
    return buffer.data();
}

bool SavePropertyListAs(CFMutableDictionaryRef dict, const std::string &path) {
    // Closing the stream puts what was written in place of the old file: a dictionary that
    // has no XML form must not get that far.
    if (!dict || !CFPropertyListIsValid(dict, kCFPropertyListXMLFormat_v1_0)) return false;
    const CFHolder<CFURLRef> url = FileURL(path);
    // A path that makes no URL fails before any file is touched.
    if (!url) return false;
    const CFHolder<CFWriteStreamRef> stream(CFWriteStreamCreateWithFile(kCFAllocatorDefault, url.get()));
    if (!stream) return false;
    // A stream that failed to open is still closed before the holder releases it.
    if (!CFWriteStreamOpen(stream.get())) {
        CFWriteStreamClose(stream.get());
        return false;
    }
    const CFIndex written = CFPropertyListWriteToStream(dict, stream.get(), kCFPropertyListXMLFormat_v1_0, nullptr);
    // The stream writes a temporary file and renames it into place on closing, unless writing
    // failed: the old file stays whole.
    const bool committed = CFWriteStreamCloseAndCommit(stream.get());
    return written > 0 && committed;
}

CFDictionaryRef GetPropertyListData(const std::string &path) {
    const CFHolder<CFURLRef> url = FileURL(path);
    if (!url) return nullptr;
    const CFHolder<CFReadStreamRef> stream(CFReadStreamCreateWithFile(kCFAllocatorDefault, url.get()));
    if (!stream) return nullptr;
    if (!CFReadStreamOpen(stream.get())) {
        CFReadStreamClose(stream.get());
        return nullptr;
    }
    // A length of 0 reads the stream to its end; neither the format nor the error is asked for.
    CFHolder<CFPropertyListRef> plist(
        CFPropertyListCreateFromStream(kCFAllocatorDefault, stream.get(), 0, kCFPropertyListImmutable, nullptr, nullptr));
    CFReadStreamClose(stream.get());
    // Any other top-level type, such as an array, is released by the holder and answers null.
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return nullptr;
    // Release hands the creation reference to the caller.
    return static_cast<CFDictionaryRef>(plist.release());
}

// Keys and values are retained by the dictionary and released when it goes.
CFMutableDictionaryRef NewPropertyListData() {
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
}

}  // namespace Utility
