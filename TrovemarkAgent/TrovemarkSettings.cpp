#include "TrovemarkSettings.h"

#include "PathChecks.h"

#include <CoreServices/CoreServices.h>
#include "Utility.h"
#include "VolumeIterator.h"

#include <glob.h>
#include <unistd.h>

namespace {

std::string UserID() {
    return std::to_string(getuid());
}

std::string HomeFolder() {
    return Utility::RemoveSlash(TrovemarkSettings::CreatePathByExpandingTildePath("~"));
}

// The folder at a volume's root that holds every user's settings file and items folder.
constexpr const char *kSharedFolder = ".Trovemark";

std::string SharedFolder(const std::string &volumePath) {
    return volumePath + "/" + kSharedFolder;
}

}  // namespace

void TrovemarkSettings::LoadSettingsForHomeFolder() {
    LoadSettingsFile(HomeFolder() + "/.TrovemarkSettings.plist");
}

void TrovemarkSettings::LoadSettingsForVolume(const VolumeIterator &iterator) {
    myVolumePath = Utility::RemoveSlash(iterator.VolumePath());
    myVolumeRefNum = iterator.VolumeRefNum();
    // Anyone who can write the volume's root could have put ".Trovemark" there.
    if (!Utility::IsSharedFolder(myVolumePath, kSharedFolder)) return;
    LoadSettingsFile(SharedFolder(myVolumePath) + "/" + UserID() + ".plist");
}

void TrovemarkSettings::LoadSettingsFile(const std::string &path) {
    if (Utility::IsOwnFile(path)) HandleSettings(Utility::GetPropertyListData(path));
}

void TrovemarkSettings::HandleSettings(CFDictionaryRef dictionary) {
    if (!dictionary) return;
    myEnabled = Utility::GetBooleanValue(dictionary, CFSTR("enabled"));
    myLargeSize = Utility::GetDoubleValue(dictionary, CFSTR("largesize"));
    myLargeSeconds = Utility::GetDoubleValue(dictionary, CFSTR("largeseconds"));
    myDefaultSeconds = Utility::GetDoubleValue(dictionary, CFSTR("defaultseconds"));
    CFRelease(dictionary);
}

std::string TrovemarkSettings::CreatePathByExpandingTildePath(const std::string &pattern) {
    glob_t found{};
    std::string path;
    if (glob(pattern.c_str(), GLOB_TILDE, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

std::string TrovemarkSettings::TrovemarkPath() const {
    if (!myVolumePath.empty()) return SharedFolder(myVolumePath) + "/" + UserID();
    return HomeFolder() + "/.TrovemarkItems";
}

std::string TrovemarkSettings::TrashPath() const {
    FSRef folder;
    const FSVolumeRefNum where = myVolumePath.empty() ? static_cast<FSVolumeRefNum>(kUserDomain) : myVolumeRefNum;
    if (FSFindFolder(where, kTrashFolderType, kCreateFolder, &folder) != noErr) return {};
    UInt8 path[1024];
    if (FSRefMakePath(&folder, path, sizeof path) != noErr) return {};
    return reinterpret_cast<const char *>(path);
}

bool TrovemarkSettings::IsTrovemarkPathSafe() const {
    if (!myVolumePath.empty() && !Utility::IsSharedFolder(myVolumePath, kSharedFolder)) return false;
    return Utility::IsOwnFolder(TrovemarkPath());
}
