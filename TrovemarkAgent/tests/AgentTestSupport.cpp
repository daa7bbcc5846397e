/*
 * Builds and reads the fixtures of the agent's tests: property-list XML for settings and records,
 * a temporary home, monitors that have populated, and checks driven to an end. The AgentHome
 * constructor points ItemsFolderLock at the temporary home and its destructor clears it, so
 * monitors of the process keep their locks inside it only while it lives. Finished passes are
 * detected through witness entries, which the monitor handles by its own rules and which then
 * vanish or move. Record reads go through Utility's CoreFoundation readers, and each dictionary
 * read is released once its values have been copied.
 */
#include "AgentTestSupport.h"

#include "Base64.h"
#include "ItemsFolderLock.h"
#include "Utility.h"
#include "VolumeIterator.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace agenttest {

// Keys and values go in verbatim, without escaping: each value must already be a whole XML
// element, such as "<true/>" or "<string>x</string>".
std::string PlistXML(const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : entries) xml += "\t<key>" + key + "</key>\n\t" + value + "\n";
    return xml + "</dict>\n</plist>\n";
}

std::string SettingsXML(const SettingsFile &settings) {
    // std::to_string writes six decimals, so 1800 becomes "<real>1800.000000</real>": every number
    // of the settings file is a real, even a whole one.
    auto real = [](double value) { return "<real>" + std::to_string(value) + "</real>"; };
    return PlistXML({{"enabled", settings.enabled ? "<true/>" : "<false/>"},
                     {"largesize", real(settings.largeSize)},
                     {"largeseconds", real(settings.largeSeconds)},
                     {"defaultseconds", real(settings.defaultSeconds)},
                     {"version", "<string>1.0.2</string>"}});
}

namespace {

// The callers test the result for null before asking CFNumberIsFloatType about it.
CFNumberRef NumberOf(CFDictionaryRef record, CFStringRef key) {
    return static_cast<CFNumberRef>(Utility::GetDictionaryValue(record, key, CFNumberGetTypeID()));
}

}  // namespace

// Answers nullopt when the file gives no dictionary. The "Is" flags keep the stored number's kind,
// which the value alone does not show: a size written as <integer> and one written as <real> read
// as the same double.
std::optional<RecordFile> ReadRecord(const std::string &path) {
    CFDictionaryRef dict = Utility::GetPropertyListData(path);
    if (!dict) return std::nullopt;
    RecordFile record;
    record.name = Utility::GetStringValue(dict, CFSTR("name"));
    if (const auto raw = static_cast<CFDataRef>(Utility::GetDictionaryValue(dict, CFSTR("rawname"), CFDataGetTypeID())))
        record.rawName.assign(reinterpret_cast<const char *>(CFDataGetBytePtr(raw)), size_t(CFDataGetLength(raw)));
    record.size = Utility::GetDoubleValue(dict, CFSTR("size"));
    record.sizeIsReal = NumberOf(dict, CFSTR("size")) && CFNumberIsFloatType(NumberOf(dict, CFSTR("size")));
    record.id = Utility::GetIntegerValue(dict, CFSTR("id"));
    record.idIsInteger = NumberOf(dict, CFSTR("id")) && !CFNumberIsFloatType(NumberOf(dict, CFSTR("id")));
    record.data = Utility::GetStringValue(dict, CFSTR("data"));
    // Taken from the key's presence, so a stored false is told apart from a missing key.
    record.hasDirectory = CFDictionaryContainsKey(dict, CFSTR("directory"));
    record.directory = Utility::GetBooleanValue(dict, CFSTR("directory"));
    record.hasTimestamp = CFDictionaryContainsKey(dict, CFSTR("timestamp"));
    record.timestamp = Utility::GetDoubleValue(dict, CFSTR("timestamp"));
    CFRelease(dict);
    return record;
}

// A folder that cannot be opened gives no names; only entries that readdir reports as DT_DIR
// count. Sorting makes the order independent of readdir's.
std::vector<std::string> Entries(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.' && entry->d_type == DT_DIR) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat Stat(const std::string &path) {
    struct stat st {};
    // A failed lstat zeroes the result, so st_ino 0 marks a missing path.
    if (lstat(path.c_str(), &st) != 0) st = {};
    return st;
}

bool SameFile(const std::string &a, const std::string &b) {
    const struct stat sa = Stat(a), sb = Stat(b);
    // Requiring a nonzero inode keeps two missing paths from counting as the same file.
    return sa.st_ino != 0 && sa.st_ino == sb.st_ino && sa.st_dev == sb.st_dev;
}

void RunOk(const std::vector<std::string> &argv, const std::string &input) {
    const testsupport::CommandResult result = testsupport::Run(argv, input);
    EXPECT_EQ(result.status, 0) << argv[0] << ": " << result.output;
}

// The work folder is made before the lock home is set, so the home exists once monitors look for
// their lock folder in it.
AgentHome::AgentHome() {
    MakeDirs(Work());
    ItemsFolderLock::SetHomeForTesting(Home());
}

AgentHome::~AgentHome() {
    ItemsFolderLock::SetHomeForTesting({});
}

std::string AgentHome::Work(const std::string &name) const {
    return name.empty() ? Home() + "/work" : Home() + "/work/" + name;
}

std::string AgentHome::Trashed(const std::string &entry) const {
    return entry.empty() ? Items() + "/Trashed" : Items() + "/Trashed/" + entry;
}

std::string AgentHome::Deleted(const std::string &entry) const {
    return entry.empty() ? Items() + "/Deleted" : Items() + "/Deleted/" + entry;
}

void AgentHome::WriteSettings(const SettingsFile &settings) const {
    WriteFile(Home() + "/.TrovemarkSettings.plist", SettingsXML(settings));
}

TrovemarkSettings AgentHome::LoadSettings() const {
    TrovemarkSettings settings;
    settings.LoadSettingsForHomeFolder();
    return settings;
}

std::unique_ptr<TrashMonitor> AgentHome::StartMonitor(CFRunLoopSourceRef completion, TrashMonitorTimings timings,
                                                      std::optional<timespec> mounted) const {
    // The population deletes entries without a record: once this one is gone, it has run.
    const std::string witness = Trashed("POPULATION-" + TrashMonitor::GenerateUUID());
    MakeDirs(witness);
    // The settings are loaded here, so WriteSettings must come before StartMonitor for them to
    // apply.
    auto monitor = std::make_unique<TrashMonitor>(LoadSettings(), completion, timings, mounted);
    // What the Trash holds already is kept as it arrived, during the population: hundreds of
    // items take a loaded machine's sanitizer build far longer than the usual wait.
    EXPECT_TRUE(WaitUntil([&] { return !Exists(witness) && !monitor->IsChecking(); }, std::chrono::minutes(2)))
        << "no population";
    return monitor;
}

bool WaitForEntries(const std::string &folder, size_t count) {
    return WaitUntil([&] { return Entries(folder).size() == count; });
}

std::string RecordOf(const std::string &folder, const std::string &entry) {
    return folder + "/" + entry + "/" + entry + ".plist";
}

std::string WaitForOneEntry(const std::string &folder) {
    std::string found;
    WaitUntil([&] {
        const auto entries = Entries(folder);
        // An entry still without its record does not count, and two entries give "", so the wait
        // goes on until exactly one complete entry stands.
        found = entries.size() == 1 && Exists(RecordOf(folder, entries[0])) ? entries[0] : std::string();
        return !found.empty();
    });
    return found;
}

TrovemarkSettings SettingsOfVolume(const std::string &root) {
    VolumeIterator volumes;
    while (volumes.Next()) {
        // The listed path loses its trailing slash before the comparison, so the root must be
        // given without one.
        if (Utility::RemoveSlash(volumes.VolumePath()) != root) continue;
        TrovemarkSettings settings;
        settings.LoadSettingsForVolume(volumes);
        return settings;
    }
    throw std::runtime_error("the volume was not listed");
}

void ProtectVolume(const std::string &root, const SettingsFile &settings) {
    MakeDirs(root + "/.Trovemark");
    // 01777 is the sticky bit with access for all: the shared form of ".Trovemark" that the
    // settings' safety check accepts.
    chmod((root + "/.Trovemark").c_str(), 01777);
    WriteFile(root + "/.Trovemark/" + std::to_string(getuid()) + ".plist", SettingsXML(settings));
}

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

std::map<std::string, int> RecordedNames(const std::string &folder) {
    std::map<std::string, int> names;
    for (const std::string &entry : Entries(folder))
        if (const auto record = ReadRecord(RecordOf(folder, entry))) ++names[record->name];
    return names;
}

std::string KeptBytes(const std::string &folder) {
    std::vector<std::string> words;
    for (const std::string &entry : Entries(folder))
        if (const auto record = ReadRecord(RecordOf(folder, entry))) {
            const std::string kept = folder + "/" + entry + "/" + record->name;
            // An item named "a.txt" holding "hi" gives the word "a.txt:hi"; the words are joined
            // with a space after each, ending in one.
            words.push_back(record->name + ":" + ReadFile(S_ISDIR(Stat(kept).st_mode) ? kept + "/photo.jpg" : kept));
        }
    std::sort(words.begin(), words.end());
    std::string text;
    for (const std::string &word : words) text += word + " ";
    return text;
}

void ForgetBirthTimes(const std::string &folder) {
    // The alias's birth time: after its magic, version, device, inode number and kind.
    constexpr size_t kBirthAt = 4 + 4 + 8 + 8 + 4, kBirthSize = 8 + 4;
    constexpr std::string_view kData = "<key>data</key>", kOpen = "<string>", kClose = "</string>";
    for (const std::string &entry : Entries(folder)) {
        const std::string path = RecordOf(folder, entry);
        std::string text = ReadFile(path);
        // The string is searched only after the data key, so a record's other strings are not
        // taken for the alias; the positions are checked by Require before any of them is used.
        const size_t open = text.find(kOpen, text.find(kData));
        const size_t start = open + kOpen.size(), end = text.find(kClose, start);
        Require(text.find(kData) != std::string::npos && open != std::string::npos && end != std::string::npos,
                "no alias in " + path);
        std::string alias = base64_decode(text.substr(start, end - start));
        Require(alias.size() >= kBirthAt + kBirthSize, "a short alias in " + path);
        alias.replace(kBirthAt, kBirthSize, kBirthSize, '\0');
        text.replace(start, end - start,
                     base64_encode(reinterpret_cast<const unsigned char *>(alias.data()), static_cast<uint32_t>(alias.size())));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;  // the same file: its owner and mode stay
    }
}

// A pass over hundreds of entries, under the sanitizers on a loaded machine, takes its time.
constexpr std::chrono::seconds kPassBound{60};

// The witness has no record, so the pass deletes it. Its absence alone is not enough: the check
// that deleted it must also have ended. The wait is bounded by kPassBound.
bool RunExpiryPass(TrashMonitor &monitor, const AgentHome &home) {
    const std::string witness = home.Deleted("WITNESS-" + TrashMonitor::GenerateUUID());
    MakeDirs(witness);
    return WaitUntil([&] {
        if (!Exists(witness)) return !monitor.IsChecking();  // the rest of that pass is done too
        monitor.CheckItems(false);                           // dropped while another check runs; asked again
        return false;
    }, kPassBound);
}

}  // namespace agenttest

namespace agenttest {

// The witness is built in "work" with a record that holds only a name, then renamed into
// "Trashed". Both folders lie in the same home, so the rename moves it in one step, complete.
bool RunTrashedPass(TrashMonitor &monitor, const AgentHome &home) {
    const std::string witness = "WITNESS-" + TrashMonitor::GenerateUUID();
    // Made whole before it enters: seen half-made, an entry that keeps nothing is let go.
    MakeDirs(home.Work(witness));
    MakeDirs(home.Trashed());
    WriteFile(RecordOf(home.Work(), witness), PlistXML({{"name", "<string>witness</string>"}}));
    Require(rename(home.Work(witness).c_str(), home.Trashed(witness).c_str()) == 0, "placing the witness");
    const bool passed = WaitUntil([&] {
        // Arrival in "Deleted" shows the witness was taken, but the pass counts as finished only
        // once the check has ended as well.
        if (Exists(home.Deleted(witness))) return !monitor.IsChecking();
        monitor.CheckItems(true);  // dropped while another check runs; asked again
        return false;
    }, kPassBound);
    // Removed whether or not the pass was seen, so later counts of "Deleted" do not include it.
    testsupport::Run({"rm", "-rf", home.Deleted(witness)});
    return passed;
}

}  // namespace agenttest
