// Every name Linux allows, from the Trash to "Deleted" and back: names that are not UTF-8 or
// hold characters XML 1.0 cannot carry are trashed with gio while the agent program runs, the
// Trash is emptied, and each item must then be in "Deleted" under its exact bytes with a
// record that reads, be listed by the catalogue, and go back to the Trash under those bytes
// through the library's trash task.
#include "AgentEvents.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "QtTestApplication.h"
#include "TrovemarkData.h"

#include "model/BackgroundTask.h"
#include "model/DeletedSearch.h"
#include "model/TrovemarkUtils.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>

using namespace agenttest;
using namespace testsupport;

namespace {

struct NameCase {
    const char *what;
    std::string name;
};

// The longest name that a freedesktop Trash takes: its ".trashinfo" must fit a file name too.
const size_t kLongestTrashName = 255 - std::string(".trashinfo").size();

const NameCase kCases[] = {
    {"Latin-1 bytes", "caf\xe9.txt"},
    {"a lone byte 0xFF", "\xff"},
    {"an encoded surrogate", "\xed\xa0\x80.txt"},
    {"U+FFFE", "\xef\xbf\xbe"},
    {"U+FFFF", "x\xef\xbf\xbf"},
    {"C0 controls", "bell\x07 \x01\x1b\x1f"},
    {"text like our escape", "<?char U+0007?>"},
    {"what the Latin-1 name shows as", "caf\xef\xbf\xbd.txt"},
    {"the longest Trash name, not UTF-8", std::string(kLongestTrashName - 4, '\xe9') + ".txt"},
};
// No Trash takes a name of 255 bytes itself (gio refuses it), but a folder may hold one.
const std::string kFolder = "dossier \xe0 noms longs";
const std::string kLongName = std::string(251, '\xfc') + ".txt";

std::string Contents(const std::string &name) { return "contents of " + name; }

std::string Shown(const std::string &name) {
    gchar *shown = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    const std::string text = shown;
    g_free(shown);
    return text;
}

std::string LastComponent(const std::string &path) { return path.substr(path.rfind('/') + 1); }

class RecoveryTask : public model::BackgroundTask {
public:
    RecoveryTask(Key key, void *handle, std::vector<bool> &outcomes) : BackgroundTask(key, handle) {
        connect(this, &BackgroundTask::Completed, this, [&outcomes](bool ok) { outcomes.push_back(ok); });
    }
};

class NamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QtTestApplication(); }

    // Entries of the folder that have their record.
    size_t Recorded(const std::string &folder) const {
        size_t count = 0;
        for (const std::string &entry : Entries(folder)) count += Exists(RecordOf(folder, entry));
        return count;
    }
    // The entries of "Deleted" by the names that the agent reads from their records; only
    // entries whose record reads and tells when the item was emptied.
    std::map<std::string, std::string> DeletedByName() const {
        std::map<std::string, std::string> entries;
        for (const std::string &entry : Entries(home.Deleted())) {
            TrovemarkData record;
            if (record.Open(RecordOf(home.Deleted(), entry)) && record.DateDeleted() > 0)
                entries[record.Name()] = entry;
        }
        return entries;
    }

    PrivateBus bus;
    AgentHome home;
    EventRecorder application{bus.Address(), kMainApplication, {kHello}};
};

TEST_F(NamesTest, EveryNameIsPreservedListedAndRecoveredUnderItsBytes) {
    home.WriteSettings();
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application.WaitFor(kHello)) << "no hllo";

    std::vector<std::string> trash = {"gio", "trash"};
    for (const NameCase &c : kCases) trash.push_back(WriteItem(home.Work(c.name), Contents(c.name)));
    WriteItem(home.Work(kFolder) + "/" + kLongName, Contents(kLongName));
    trash.push_back(home.Work(kFolder));
    RunOk(trash);
    const size_t items = std::size(kCases) + 1;
    ASSERT_TRUE(PumpUntil([&] { return Recorded(home.Trashed()) == items; }, std::chrono::seconds(20)))
        << Recorded(home.Trashed()) << " of " << items << " preserved";

    RunOk({"trash-empty"});
    ASSERT_TRUE(PumpUntil([&] { return Recorded(home.Deleted()) == items && Entries(home.Trashed()).empty(); },
                          std::chrono::seconds(20)))
        << Recorded(home.Deleted()) << " of " << items << " in Deleted";

    // In "Deleted" under its bytes, with a record that the agent reads back as those bytes.
    const std::map<std::string, std::string> entryOf = DeletedByName();
    ASSERT_EQ(entryOf.size(), items);
    for (const NameCase &c : kCases) {
        ASSERT_TRUE(entryOf.count(c.name)) << c.what;
        EXPECT_EQ(ReadFile(home.Deleted(entryOf.at(c.name)) + "/" + c.name), Contents(c.name)) << c.what;
    }
    ASSERT_TRUE(entryOf.count(kFolder));
    EXPECT_EQ(ReadFile(home.Deleted(entryOf.at(kFolder)) + "/" + kFolder + "/" + kLongName), Contents(kLongName));
    TrovemarkData folderRecord;
    ASSERT_TRUE(folderRecord.Open(RecordOf(home.Deleted(), entryOf.at(kFolder))));
    EXPECT_TRUE(folderRecord.IsDirectory());

    // Listed by the catalogue: shown as file managers show it, its item under the exact bytes.
    model::DeletedSearch search;
    search.Start();
    ASSERT_TRUE(PumpUntil([&] { return search.Completed(); }));
    std::map<std::string, std::shared_ptr<model::DeletedItem>> listed;
    for (int32_t i = 0; i < search.Count(); ++i)
        listed[LastComponent(search.Item(i)->Target()->NativePath())] = search.Item(i);
    ASSERT_EQ(listed.size(), items);
    for (const NameCase &c : kCases) {
        ASSERT_TRUE(listed.count(c.name)) << c.what;
        const auto &item = listed[c.name];
        EXPECT_EQ(item->Name().toStdString(), Shown(c.name)) << c.what;
        EXPECT_EQ(item->DisplayName().toStdString(), Shown(c.name)) << c.what;
        EXPECT_EQ(item->Folder()->NativePath(), home.Deleted(entryOf.at(c.name))) << c.what;
    }
    ASSERT_TRUE(listed.count(kFolder));
    EXPECT_EQ(listed[kFolder]->DisplayName().toStdString(), Shown(kFolder));

    // Recovered into the Trash under the same bytes, with the same contents.
    std::vector<bool> outcomes;
    std::vector<std::shared_ptr<RecoveryTask>> tasks;
    for (const auto &[name, item] : listed) {
        void *handle = model::TrovemarkUtils::TrashInBackground(item->Target());
        tasks.push_back(model::BackgroundTask::New<RecoveryTask>(handle, outcomes));
    }
    ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == items; })) << outcomes.size() << " of " << items;
    EXPECT_EQ(outcomes, std::vector<bool>(items, true));
    for (const NameCase &c : kCases)
        EXPECT_EQ(ReadFile(home.TrashFiles() + "/" + c.name), Contents(c.name)) << c.what;
    EXPECT_EQ(ReadFile(home.TrashFiles() + "/" + kFolder + "/" + kLongName), Contents(kLongName));
}

// Their entries expire on time like any other: keep times of 1 second up to 5 bytes, an hour
// above.
TEST_F(NamesTest, EntriesOfSuchNamesExpireOnTime) {
    home.WriteSettings({.largeSize = 5, .largeSeconds = 3600, .defaultSeconds = 1});
    const auto monitor = home.StartMonitor();
    const std::string small = "caf\xe9", large = "\xff";
    RunOk({"gio", "trash", WriteItem(home.Work(small), "abc"), WriteItem(home.Work(large), "0123456789")});
    ASSERT_TRUE(WaitUntil([&] { return Recorded(home.Trashed()) == 2; })) << "not preserved";
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitForEntries(home.Deleted(), 2));
    EXPECT_TRUE(WaitUntil([&] {
        RunExpiryPass(*monitor, home);
        const auto left = DeletedByName();
        return left.size() == 1 && left.count(large);
    }));
}

}  // namespace
