#include "TrovemarkData.h"

#include "Base64.h"
#include "PathChecks.h"

#include "CFHolder.h"
#include "Utility.h"

#include <glib.h>


namespace {

// A name that is not UTF-8 (bytes of another encoding, a stray byte, an encoded surrogate) has
// no string form: its record shows it in "name" as file managers do, with U+FFFD for each byte
// that does not decode, and keeps its exact bytes in "rawname" (data). Every other name is
// written as "name" alone, as it always was.
void PutName(CFMutableDictionaryRef record, const std::string &name) {
    const auto bytes = reinterpret_cast<const UInt8 *>(name.data());
    const auto size = static_cast<CFIndex>(name.size());
    const CFHolder<CFStringRef> text(
        CFStringCreateWithBytes(kCFAllocatorDefault, bytes, size, kCFStringEncodingUTF8, false));
    if (text) {
        CFDictionarySetValue(record, CFSTR("name"), text.get());
        return;
    }
    gchar *shown = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    Utility::SetStringValue(record, CFSTR("name"), shown);
    g_free(shown);
    const CFHolder<CFDataRef> raw(CFDataCreate(kCFAllocatorDefault, bytes, size));
    CFDictionarySetValue(record, CFSTR("rawname"), raw.get());
}

// The exact bytes when the record has them, else "name" (records written before "rawname"
// existed have only that).
std::string RecordedName(CFDictionaryRef record) {
    const auto bytes = static_cast<CFDataRef>(Utility::GetDictionaryValue(record, CFSTR("rawname"), CFDataGetTypeID()));
    if (bytes && CFDataGetLength(bytes) > 0)
        return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(bytes)),
                           static_cast<size_t>(CFDataGetLength(bytes)));
    return Utility::GetStringValue(record, CFSTR("name"));
}

}  // namespace

void TrovemarkData::SetOriginal(const std::string &path) {
    myAliasData.clear();
    FSRef item;
    if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &item, nullptr) != noErr) return;
    AliasHandle alias = nullptr;
    if (FSNewAlias(nullptr, &item, &alias) != noErr || !alias) return;
    Handle bytes = reinterpret_cast<Handle>(alias);
    const ::Size size = GetHandleSize(bytes);
    if (size > 0)
        myAliasData = base64_encode(reinterpret_cast<const unsigned char *>(*bytes), static_cast<uint32_t>(size));
    DisposeHandle(bytes);
}

void TrovemarkData::ResolveAlias() {
    if (myResolved || myAliasData.empty()) return;
    myResolved = true;
    if (!myItem.Resolve(myAliasData, myPath)) myDeleted = true;
}

// A reference here names the place where the item was found, not the item itself: when the
// item has left that place since, the alias is asked again where it went.
bool TrovemarkData::LookUp(FSCatalogInfoBitmap which, FSCatalogInfo *info) {
    if (!myResolved) ResolveAlias();
    if (myDeleted) return false;
    if (myItem.LookUp(which, info)) return true;
    if (myItem.Resolve(myAliasData, myPath) && myItem.LookUp(which, info)) return true;
    myDeleted = true;
    return false;
}

bool TrovemarkData::IsDeleted() {
    FSCatalogInfo info{};
    return !LookUp(kFSCatInfoNone, &info);
}

uint32_t TrovemarkData::ParentID() {
    FSCatalogInfo info{};
    if (LookUp(kFSCatInfoParentDirID, &info)) myParentID = info.parentDirID;
    return myParentID;
}

std::string TrovemarkData::ItemPath() {
    FSCatalogInfo info{};
    return LookUp(kFSCatInfoNone, &info) ? myItem.Place() : std::string();
}

bool TrovemarkData::Save(const std::string &path) {
    const std::string &target = path.empty() ? myPath : path;
    if (target.empty()) return false;
    CFMutableDictionaryRef record = Utility::NewPropertyListData();
    PutName(record, myName);
    Utility::SetDoubleValue(record, CFSTR("size"), mySize);
    Utility::SetIntegerValue(record, CFSTR("id"), static_cast<int64_t>(myNodeID));
    Utility::SetStringValue(record, CFSTR("data"), myAliasData);
    if (myDirectory) Utility::SetBooleanValue(record, CFSTR("directory"), true);
    if (myTimestamp > 0) Utility::SetDoubleValue(record, CFSTR("timestamp"), myTimestamp);
    const bool saved = Utility::SavePropertyListAs(record, target);
    CFRelease(record);
    return saved;
}

bool TrovemarkData::Open(const std::string &path) {
    if (!Utility::IsOwnFile(path)) return false;
    CFDictionaryRef record = Utility::GetPropertyListData(path);
    if (!record) return false;
    // The name says which entry of the entry folder is the preserved item: never a path.
    const std::string name = RecordedName(record);
    if (!Utility::IsPlainName(name)) {
        CFRelease(record);
        return false;
    }
    myPath = path;
    myResolved = false;
    myDeleted = false;
    myItem = {};
    myParentID = 0;
    myName = name;
    mySize = Utility::GetDoubleValue(record, CFSTR("size"));
    myAliasData = Utility::GetStringValue(record, CFSTR("data"));
    myNodeID = static_cast<uint32_t>(Utility::GetIntegerValue(record, CFSTR("id")));
    myTimestamp = Utility::GetDoubleValue(record, CFSTR("timestamp"));
    myDirectory = Utility::GetBooleanValue(record, CFSTR("directory"));
    CFRelease(record);
    return true;
}
