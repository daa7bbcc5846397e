// Helpers shared by the library and the agent: file operations and property-list access.
// The agent builds these same sources, except DeleteDirectory, which it has its own form of.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/Files.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Utility {

// ---- File operations ----

// The text without one trailing slash ("/" gives the empty text).
std::string RemoveSlash(const std::string &path);
// Moves the item to the Trash of its volume; on success destination names it there, and
// error, when given, tells why it failed (noErr on success). A folder of the user's own goes
// whatever its mode.
bool TrashItem(std::string path, std::string &destination, OSStatus *error = nullptr);
// Moves the item into the folder under its own name, never replacing an item there.
bool MoveItem(std::string source, std::string destination);
// Deletes the item and, for a folder, everything inside it; never follows a link.
void DeleteDirectory(std::string path);
// The library's deletion first moves the item out of sight beside it, under this prefix followed
// by "<pid>-<n>" of the deleting process; the agent finishes those whose process is gone.
inline constexpr std::string_view kDeletingPrefix = ".trovemark-deleting-";
// Makes the folder (mode 0700) when nothing is at the path.
void CreateDirectory(std::string path);

// ---- Property lists ----

void SetBooleanValue(CFMutableDictionaryRef dict, CFTypeRef key, bool value);
void SetIntegerValue(CFMutableDictionaryRef dict, CFTypeRef key, int64_t value);
void SetDoubleValue(CFMutableDictionaryRef dict, CFTypeRef key, double value);
void SetStringValue(CFMutableDictionaryRef dict, CFTypeRef key, std::string value);

// A borrowed value when the key holds one of the type asked for, else null.
CFTypeRef GetDictionaryValue(CFDictionaryRef dict, CFTypeRef key, CFTypeID type);
bool GetBooleanValue(CFDictionaryRef dict, CFTypeRef key);
int64_t GetIntegerValue(CFDictionaryRef dict, CFTypeRef key);
double GetDoubleValue(CFDictionaryRef dict, CFTypeRef key);
std::string GetStringValue(CFDictionaryRef dict, CFTypeRef key);

// Writes the dictionary as an XML property list; the file is replaced atomically.
bool SavePropertyListAs(CFMutableDictionaryRef dict, const std::string &path);
// A new dictionary read from the file (XML or binary), or null; the caller releases it.
CFDictionaryRef GetPropertyListData(const std::string &path);
// A new empty mutable dictionary with the CF-type callbacks; the caller releases it.
CFMutableDictionaryRef NewPropertyListData();

}  // namespace Utility
