/*
 * Keeps the user's XDG autostart entries as a list of desktop file names sorted by name, read from
 * the folder once when the object is built, and adds or removes entries by writing or deleting
 * files there. Name, DisplayName and Remove reach a file through Path, which gives an empty string
 * for any index outside the list; that empty path is how each of them fails. AddFile turns an
 * application bundle or an executable file into entry text through GLib's key file writer, then
 * inserts the new name at its sorted place, so indices stay in name order without reading the
 * folder again.
 */
#include "LoginItemsMBS.h"

#include "Workspace.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace loginitems {

namespace {

namespace fs = std::filesystem;

// An entry must be longer than this suffix, so a file named just ".desktop" is not an item.
constexpr std::string_view kSuffix = ".desktop";
constexpr std::string_view kBundleExtension = ".app";

// Frees the GKeyFile when the unique_ptr ends, early returns included.
struct KeyFileFree {
    void operator()(GKeyFile *file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// Read at every use, as the environment says now.
std::string AutostartFolder() {
    // XDG_CONFIG_HOME counts only when it is absolute, as the XDG base directory rules require;
    // otherwise HOME is used, then the password database.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/autostart";
    const char *home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd *user = getpwuid(getuid());
        home = user ? user->pw_dir : "";
    }
    return std::string(home) + "/.config/autostart";
}

// An argument of Exec, quoted by the Desktop Entry rules: inside double quotes '"', '`', '$'
// and '\' take a backslash, and '%' is doubled because field codes begin with it.
std::string QuotedArgument(const std::string &argument) {
    std::string quoted = "\"";
    // For example, a"b%c becomes "a\"b%%c".
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A desktop file holds UTF-8 text only.
bool IsText(const std::string &text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

// An entry that the desktop runs at login; Hidden=false, since Hidden=true would mean the
// entry was deleted.
std::string EntryText(const std::string &displayName, const std::string &program) {
    KeyFile entry(g_key_file_new());
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, displayName.c_str());
    // The key file adds its own escapes (a backslash is written twice) over Exec's quoting.
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          QuotedArgument(program).c_str());
    g_key_file_set_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, FALSE);
    // g_key_file_to_data returns newly allocated text, which is copied into a std::string before
    // g_free.
    gchar *data = g_key_file_to_data(entry.get(), nullptr, nullptr);
    const std::string text = data;
    g_free(data);
    return text;
}

bool IsExecutableFile(const std::string &file) {
    std::error_code error;
    // The error_code keeps is_regular_file from throwing, so a missing file gives false. X_OK asks
    // whether the calling user may execute the file.
    return fs::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

LoginItemsMBS::LoginItemsMBS() : myFolder(AutostartFolder()) {
    std::error_code error;
    // A missing or unreadable folder sets error and ends the loop with no items instead of
    // throwing. Folders named like entries are skipped.
    for (const auto &item : fs::directory_iterator(myFolder, error)) {
        const std::string name = item.path().filename().string();
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && item.is_regular_file(error))
            myEntries.push_back(name);
    }
    // Sorted, so indices follow name order and AddFile can binary search.
    std::sort(myEntries.begin(), myEntries.end());
}

std::string LoginItemsMBS::Name(int index) const {
    if (Path(index).empty()) return {};
    const std::string &file = myEntries[size_t(index)];
    // Strips the suffix: "a.desktop" gives "a".
    return file.substr(0, file.size() - kSuffix.size());
}

std::string LoginItemsMBS::DisplayName(int index) const {
    const std::string path = Path(index);
    KeyFile entry(g_key_file_new());
    // A file that cannot be loaded as a key file gives an empty name, not an error.
    if (path.empty() || !g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    // With a null locale GLib picks the Name[...] matching the user's languages and falls back to
    // plain Name.
    gchar *name = g_key_file_get_locale_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                                               nullptr, nullptr);
    const std::string displayName = name ? name : "";
    g_free(name);
    return displayName;
}

bool LoginItemsMBS::Remove(int index) {
    const std::string path = Path(index);
    // The list changes only after the file is gone, so a failed unlink leaves every index as it
    // was.
    if (path.empty() || unlink(path.c_str()) != 0) return false;
    myEntries.erase(myEntries.begin() + index);
    return true;
}

bool LoginItemsMBS::AddFile(const std::string &file) {
    // "/x/App.app/" normalises to a path with an empty filename, so its parent "/x/App.app" is
    // used instead.
    fs::path item = fs::path(file).lexically_normal();
    if (!item.has_filename()) item = item.parent_path();
    if (!item.is_absolute()) return false;
    const std::string name = item.filename().string();
    // When no bundle program is found, an executable regular file is its own program; otherwise
    // nothing is added.
    std::string program = workspace::ReadApplication(item.string()).program;
    std::string displayName = name;
    // The ".app" is trimmed only for a bundle with a program, so "Apps.app" is shown as "Apps".
    if (!program.empty() && name.ends_with(kBundleExtension))
        displayName.resize(name.size() - kBundleExtension.size());  // as the desktop shows an application
    else if (program.empty() && IsExecutableFile(item.string()))
        program = item.string();
    // Both the Exec value and the file name must be valid UTF-8, because a desktop file holds
    // UTF-8 text only.
    if (program.empty() || !IsText(program) || !IsText(name)) return false;

    // The file name is the item's whole name plus ".desktop", so adding the same file again
    // overwrites the same entry.
    const std::string fileName = name + std::string(kSuffix);
    const std::string contents = EntryText(displayName, program);
    // Written whole or not at all: a temporary file, flushed and renamed into place.
    if (g_mkdir_with_parents(myFolder.c_str(), 0700) != 0 ||
        !g_file_set_contents_full((myFolder + "/" + fileName).c_str(), contents.data(), gssize(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, nullptr))
        return false;
    // A replaced entry is already listed. A new one goes in at its sorted place, keeping the
    // constructor's order.
    if (!std::binary_search(myEntries.begin(), myEntries.end(), fileName))
        myEntries.insert(std::upper_bound(myEntries.begin(), myEntries.end(), fileName), fileName);
    return true;
}

std::string LoginItemsMBS::Path(int index) const {
    return index >= 0 && index < Count() ? myFolder + "/" + myEntries[size_t(index)] : std::string();
}

}  // namespace loginitems
