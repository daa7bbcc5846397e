// Property-list dictionaries kept in files: preferences and a bundle's Info.plist.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

#include <string>

namespace cf {

enum class FileOwner { User, Anyone };

// The dictionary of an XML or binary property-list file; null when the file is missing, not a
// regular file (a symbolic link is not followed), too large, malformed, not a dictionary, or,
// with FileOwner::User, not owned by the user.
CFDictionaryRef ReadDictionaryFile(const std::string &path, FileOwner owner);

// Writes the dictionary as an XML property list through a temporary file in the same folder
// (made when missing), flushed and renamed into place; false leaves the old file as it was.
bool WriteDictionaryFile(const std::string &path, CFDictionaryRef dictionary);

// UTF-8 text of a string; empty when it is not a string or has no UTF-8 form.
std::string TextOf(CFTypeRef string);

}  // namespace cf
