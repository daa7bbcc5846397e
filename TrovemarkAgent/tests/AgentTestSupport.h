// What the agent's tests share: a temporary HOME with a real freedesktop Trash, a hand-written
// settings file, monitors with short waits, and readers of entry folders and record files.
#pragma once

#include "TrashMonitor.h"
#include "TrovemarkSettings.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace agenttest {

using namespace std::chrono_literals;

// The general helpers the agent's tests call by their short names.
using testsupport::Exists;
using testsupport::MakeDirs;
using testsupport::ReadFile;
using testsupport::WaitUntil;
using testsupport::WriteFile;

// The contents of a settings file, written as the main application writes it.
struct SettingsFile {
    bool enabled = true;
    double largeSize = 1073741824;
    double largeSeconds = 1800;
    double defaultSeconds = 86400;
};
std::string SettingsXML(const SettingsFile &settings);
// A property list whose root dictionary holds these raw key/value XML pairs.
std::string PlistXML(const std::vector<std::pair<std::string, std::string>> &entries);

// An item record as the file holds it, read without TrovemarkData.
struct RecordFile {
    std::string name;
    std::string rawName;  // "rawname", empty when there is none
    double size = 0;
    bool sizeIsReal = false;
    int64_t id = 0;
    bool idIsInteger = false;
    std::string data;
    bool hasDirectory = false;
    bool directory = false;
    bool hasTimestamp = false;
    double timestamp = 0;
};
std::optional<RecordFile> ReadRecord(const std::string &path);

// Names of the folders directly inside, hidden ones left out, sorted.
std::vector<std::string> Entries(const std::string &folder);
// The stat of the path without following a link; st_ino 0 when it does not exist.
struct stat Stat(const std::string &path);
bool SameFile(const std::string &a, const std::string &b);
// Runs a command and fails the current test when it does not exit 0.
void RunOk(const std::vector<std::string> &argv, const std::string &input = {});

// The settings of the volume mounted at the root, as the coordinator loads them; throws when
// the volume is not listed.
TrovemarkSettings SettingsOfVolume(const std::string &root);
// Protects the volume mounted at the root for this user: the shared ".Trovemark" (sticky, open
// to all) with this user's settings file in it, written as the main application writes it.
void ProtectVolume(const std::string &root, const SettingsFile &settings = {});
// Throws with the text unless ok: for test bodies that run in a child and report back.
void Require(bool ok, const std::string &what);

// A temporary HOME with its Trash, a folder "work" to trash things from and the settings file.
// The monitors of this process keep their items folders' locks in it while it lives.
class AgentHome {
public:
    AgentHome();
    ~AgentHome();
    AgentHome(const AgentHome &) = delete;
    AgentHome &operator=(const AgentHome &) = delete;
    const std::string &Home() const { return myHome.Home(); }
    std::string TrashFiles() const { return myHome.TrashFiles(); }
    std::string Work(const std::string &name = {}) const;
    std::string Items() const { return Home() + "/.TrovemarkItems"; }
    std::string Trashed(const std::string &entry = {}) const;
    std::string Deleted(const std::string &entry = {}) const;

    void WriteSettings(const SettingsFile &settings = {}) const;
    TrovemarkSettings LoadSettings() const;
    // A monitor of the home Trash, with a wait of 20 ms unless told; it has populated when
    // this returns. `mounted`: as for a volume mounted just then.
    std::unique_ptr<TrashMonitor> StartMonitor(CFRunLoopSourceRef completion = nullptr,
                                               TrashMonitorTimings timings = {20ms},
                                               std::optional<timespec> mounted = {}) const;

private:
    testsupport::TempHome myHome;
};

// Waits until the folder holds exactly `count` entry folders; answers whether it did.
bool WaitForEntries(const std::string &folder, size_t count);
// The record file of an entry of "Trashed" or "Deleted".
std::string RecordOf(const std::string &folder, const std::string &entry);
// Waits until the folder holds one entry with its record and answers it ("" when none came).
std::string WaitForOneEntry(const std::string &folder);
// How many entries with a record each item name has in the folder.
std::map<std::string, int> RecordedNames(const std::string &folder);
// What the folder's entries keep, as "name:bytes" words sorted, for a report: a kept folder's
// bytes are those of its photo.jpg.
std::string KeptBytes(const std::string &folder);
// Rewrites in place the records of the folder's entries as an agent wrote them where the file
// system told no birth time: their aliases hold none.
void ForgetBirthTimes(const std::string &folder);
// Runs expiry passes until one has certainly finished: a record-less witness entry in
// "Deleted" is deleted at the end of every pass, and then the check ends.
bool RunExpiryPass(TrashMonitor &monitor, const AgentHome &home);
// Runs checks of "Trashed" until one has certainly finished: a witness entry whose record has
// no alias counts as emptied and moves to "Deleted" (where the witness is then removed).
bool RunTrashedPass(TrashMonitor &monitor, const AgentHome &home);

}  // namespace agenttest
