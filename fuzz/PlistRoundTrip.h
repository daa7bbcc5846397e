// Reads a property list with each mutability; a list that was read is copied deeply and
// written as XML, and that XML must read back as the same list: written again, it gives the
// same text.
#pragma once

#include "FuzzSupport.h"

#include <CoreFoundation/CoreFoundation.h>

namespace fuzz {

inline CFPropertyListRef ReadPlist(const uint8_t *data, size_t size, CFOptionFlags mutability) {
    CFDataRef bytes = CFDataCreate(nullptr, data, CFIndex(size));
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, bytes, mutability, nullptr, nullptr);
    CFRelease(bytes);
    return plist;
}

inline CFDataRef WriteXML(CFPropertyListRef plist) {
    return CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

inline void ReadAndRoundTrip(const uint8_t *data, size_t size) {
    // The first byte picks the mutability, so every builder path is reached.
    const CFOptionFlags mutability = size ? data[0] % 3 : kCFPropertyListImmutable;
    CFPropertyListRef plist = ReadPlist(data, size, mutability);
    if (!plist) return;
    if (CFPropertyListRef copy = CFPropertyListCreateDeepCopy(nullptr, plist, kCFPropertyListMutableContainers))
        CFRelease(copy);
    CFDataRef xml = WriteXML(plist);
    if (!xml) Broken("a property list that was read cannot be written as XML");
    CFPropertyListRef again = ReadPlist(CFDataGetBytePtr(xml), size_t(CFDataGetLength(xml)), 0);
    if (!again) Broken("a property list written as XML does not read back");
    CFDataRef xmlAgain = WriteXML(again);
    if (!xmlAgain || !CFEqual(xml, xmlAgain)) Broken("a property list written as XML reads back different");
    CFRelease(xmlAgain);
    CFRelease(again);
    CFRelease(xml);
    CFRelease(plist);
}

}  // namespace fuzz
