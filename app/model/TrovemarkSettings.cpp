#include "TrovemarkSettings.h"

#include "TrovemarkDictionary.h"
#include "TrovemarkUtils.h"

#include <Errors.h>

#include <exception>

namespace model {
namespace {

using framework::FileItem;

const QString kVersion = QStringLiteral("1.0.2");
constexpr int32_t kSharedFolderPermissions = 01777;  // every user's, each keeping their own files
constexpr int32_t kSettingsFilePermissions = 0700;

}  // namespace

TrovemarkSettings::TrovemarkSettings() { ReadSettings(); }

TrovemarkSettings::TrovemarkSettings(std::shared_ptr<FileItem> volume) : myVolume(std::move(volume)) {
    ReadSettings();
}

bool TrovemarkSettings::Save() { return Write(ItemsFolder::DeleteWhenOff); }

std::shared_ptr<FileItem> TrovemarkSettings::SharedFolder(bool create) const {
    const std::shared_ptr<FileItem> shared = framework::NotNil(myVolume).Child(".Trovemark");
    if (create && !shared->Exists()) shared->CreateAsFolder(kSharedFolderPermissions);
    // Never through a link, nor one where another user could rename what is the user's.
    return TrovemarkUtils::SharedFolderFor(myVolume);
}

std::shared_ptr<FileItem> TrovemarkSettings::SettingsFile(bool create) const {
    if (!myVolume) return FileItem::Home()->Child(".TrovemarkSettings.plist");
    const std::shared_ptr<FileItem> shared = SharedFolder(create);
    return shared ? shared->Child(TrovemarkUtils::UserIDText() + ".plist") : nullptr;
}

void TrovemarkSettings::ReadSettings() {
    try {
        const std::shared_ptr<FileItem> file = SettingsFile(false);
        if (!file || !file->IsFile() || !file->IsOwnedByUser()) return;
        const auto dictionary = std::make_shared<Dictionary>();
        if (!TrovemarkDictionary::LoadXML(dictionary, *file)) return;
        myEnabled = dictionary->Lookup("enabled").ToBoolean();
        myLargeSize = dictionary->Lookup("largesize").ToDouble();
        myLargeExpiration = dictionary->Lookup("largeseconds").ToDouble();
        myDefaultExpiration = dictionary->Lookup("defaultseconds").ToDouble();
        myExists = true;
        // An older file is brought to the current form; reading never deletes anything.
        if (dictionary->Lookup("version").ToText() != kVersion) Write(ItemsFolder::Keep);
    } catch (const std::exception &) {
    }
}

bool TrovemarkSettings::FileExists() const {
    const std::shared_ptr<FileItem> file = SettingsFile(false);
    return file && file->Exists();
}

std::shared_ptr<FileItem> TrovemarkSettings::ItemsFolderToDelete() const {
    if (!myVolume || !myExists) return nullptr;
    const std::shared_ptr<FileItem> folder = TrovemarkUtils::ItemsFolderFor(myVolume);
    return TrovemarkUtils::IsOwnItemsFolder(myVolume, folder) ? folder : nullptr;
}

bool TrovemarkSettings::Write(ItemsFolder items) {
    try {
        const std::shared_ptr<FileItem> file = SettingsFile(true);
        if (!file) return false;
        // Decided before the write, which makes settings that could not be read exist.
        const bool deleteItems = myVolume && items == ItemsFolder::DeleteWhenOff && !myEnabled && myExists;
        const auto dictionary = std::make_shared<Dictionary>();
        dictionary->SetValue("enabled", myEnabled);
        dictionary->SetValue("largesize", myLargeSize);
        dictionary->SetValue("largeseconds", myLargeExpiration);
        dictionary->SetValue("defaultseconds", myDefaultExpiration);
        dictionary->SetValue("version", kVersion);
        if (!TrovemarkDictionary::SaveXML(dictionary, *file, true)) return false;
        myExists = true;
        file->SetPermissions(kSettingsFilePermissions);
        // Only once the agent can read that protection is off: a failed write keeps every item.
        if (deleteItems) DeleteItemsFolder();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TrovemarkSettings::DeleteItemsFolder() const {
    try {
        if (const std::shared_ptr<FileItem> folder = ItemsFolderToDelete())
            TrovemarkUtils::DeleteRecursively(folder->POSIXPath());
    } catch (const std::exception &) {
        // The settings are written; items left behind are no longer used.
    }
}

}  // namespace model
