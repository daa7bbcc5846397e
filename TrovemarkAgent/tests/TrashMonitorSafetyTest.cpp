// Hostile input: links in the Trash, records that name more than an entry, items folders that
// are links or someone else's. Nothing outside the items folder is ever touched.
#include "AgentTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace agenttest;

namespace {

// A folder outside everything the agent owns, with one file in it.
struct Outside {
    explicit Outside(const AgentHome &home) : folder(home.Home() + "/outside") {
        MakeDirs(folder);
        WriteFile(folder + "/precious", "do not touch");
    }
    bool Untouched() const {
        return ReadFile(folder + "/precious") == "do not touch" && Stat(folder + "/precious").st_nlink == 1 &&
               Entries(folder).empty();
    }
    std::string folder;
};

TEST(Safety, SymbolicLinksInTheTrashAreNeverFollowed) {
    AgentHome home;
    Outside outside(home);
    home.WriteSettings({.defaultSeconds = 0});
    auto monitor = home.StartMonitor();
    symlink(outside.folder.c_str(), home.Work("top link").c_str());
    MakeDirs(home.Work("holder"));
    symlink(outside.folder.c_str(), home.Work("holder/inner link").c_str());
    RunOk({"trash-put", home.Work("top link")});
    RunOk({"trash-put", home.Work("holder")});

    // Both are preserved with their links as links.
    const std::map<std::string, int> both = {{"holder", 1}, {"top link", 1}};
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == both; }));
    for (const std::string &entry : Entries(home.Trashed())) {
        const std::string name = ReadRecord(RecordOf(home.Trashed(), entry))->name;
        const std::string link = home.Trashed(entry) + (name == "holder" ? "/holder/inner link" : "/top link");
        EXPECT_TRUE(S_ISLNK(Stat(link).st_mode)) << link;
    }
    EXPECT_TRUE(outside.Untouched());

    // Emptied, moved to "Deleted" and expired at once: the link goes, its target stays.
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitForEntries(home.Deleted(), 2));
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_TRUE(Entries(home.Deleted()).empty());
    EXPECT_TRUE(outside.Untouched());
}

// An entry that is a link to a folder outside is no entry: nothing goes through it.
TEST(Safety, EntriesThatAreLinksArePassedOver) {
    AgentHome home;
    Outside outside(home);
    home.WriteSettings({.defaultSeconds = 0});
    MakeDirs(home.Trashed());
    MakeDirs(home.Deleted());
    symlink(outside.folder.c_str(), home.Trashed("LINKED-TRASHED").c_str());
    symlink(outside.folder.c_str(), home.Deleted("LINKED-DELETED").c_str());
    auto monitor = home.StartMonitor();
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    ASSERT_TRUE(RunTrashedPass(*monitor, home));
    EXPECT_TRUE(Exists(home.Trashed("LINKED-TRASHED")));
    EXPECT_TRUE(Exists(home.Deleted("LINKED-DELETED")));
    EXPECT_TRUE(outside.Untouched());
}

// A record's name is outside input; one that is not a plain name is no record: the entry is
// given one again from what it keeps, in "Trashed" at start-up (without an alias, its item
// counts as gone) and in "Deleted" at expiry, and nothing is done through that name.
TEST(Safety, RecordsNamingMoreThanAnEntryAreNotFollowed) {
    AgentHome home;
    Outside outside(home);
    home.WriteSettings();
    const std::vector<std::string> names = {"..", "/", "", "../../outside", "."};
    auto writeEntry = [&](const std::string &entry, const std::string &name) {
        MakeDirs(entry);
        WriteFile(entry + "/item", "x");
        const std::string uuid = entry.substr(entry.find_last_of('/') + 1);
        WriteFile(entry + "/" + uuid + ".plist",
                  PlistXML({{"name", "<string>" + name + "</string>"}, {"timestamp", "<real>1</real>"}}));
    };
    for (size_t i = 0; i < names.size(); ++i) {
        writeEntry(home.Trashed("T" + std::to_string(i)), names[i]);
        writeEntry(home.Deleted("D" + std::to_string(i)), names[i]);
    }
    WriteFile(home.Items() + "/beside", "kept");
    auto monitor = home.StartMonitor();
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_TRUE(Entries(home.Trashed()).empty());
    const std::map<std::string, int> remade = {{"item", static_cast<int>(2 * names.size())}};
    EXPECT_EQ(RecordedNames(home.Deleted()), remade);
    EXPECT_EQ(ReadFile(home.Items() + "/beside"), "kept");
    EXPECT_TRUE(outside.Untouched());
    EXPECT_TRUE(Exists(home.TrashFiles()));
}

struct ItemsFolderCase {
    const char *what;
    // False when it could not be done: only giving a folder to another user needs root.
    std::function<bool(const AgentHome &home, const std::string &outside)> prepare;
};

// The items folder and its "Trashed" must be real folders of the user, or the monitor refuses
// to work (and says so) without writing anything anywhere.
TEST(Safety, AnItemsFolderThatIsALinkOrAnotherUsersIsRefused) {
    const ItemsFolderCase cases[] = {
        {"items folder a link",
         [](const AgentHome &home, const std::string &outside) {
             return symlink(outside.c_str(), home.Items().c_str()) == 0;
         }},
        {"Trashed a link",
         [](const AgentHome &home, const std::string &outside) {
             MakeDirs(home.Items());
             return symlink(outside.c_str(), home.Trashed().c_str()) == 0;
         }},
        {"items folder another user's",
         [](const AgentHome &home, const std::string &) {
             MakeDirs(home.Items());
             return chown(home.Items().c_str(), 65534, 65534) == 0;
         }},
    };
    if (getuid() == 65534) GTEST_SKIP() << "runs as the other user";
    std::string notTried;
    for (const ItemsFolderCase &c : cases) {
        AgentHome home;
        Outside outside(home);
        home.WriteSettings();
        WriteFile(home.Work("f"), "x");
        RunOk({"trash-put", home.Work("f")});
        if (!c.prepare(home, outside.folder)) {
            ASSERT_NE(geteuid(), 0u) << c.what << ": " << strerror(errno);
            notTried += std::string(" \"") + c.what + "\"";
            continue;
        }
        TrashMonitor monitor(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
        EXPECT_TRUE(WaitUntil([&] { return monitor.HasFailed(); })) << c.what;
        EXPECT_TRUE(outside.Untouched()) << c.what;
        EXPECT_EQ(Stat(home.TrashFiles() + "/f").st_nlink, 1u) << c.what;
    }
    if (!notTried.empty()) GTEST_SKIP() << "giving a folder to another user needs root; not tried:" << notTried;
}

// With "Deleted" a link, neither emptied entries nor expiry go through it.
TEST(Safety, ADeletedFolderThatIsALinkIsNotUsed) {
    AgentHome home;
    Outside outside(home);
    home.WriteSettings({.defaultSeconds = 0});
    WriteFile(home.Work("f"), "x");
    RunOk({"trash-put", home.Work("f")});
    MakeDirs(home.Items());
    symlink(outside.folder.c_str(), home.Deleted().c_str());
    auto monitor = home.StartMonitor();
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty());

    RunOk({"trash-empty"});
    EXPECT_FALSE(WaitUntil([&] { return !Exists(home.Trashed(entry)); }, 500ms));
    monitor->CheckItems(false);
    EXPECT_TRUE(WaitUntil([&] { return !monitor->IsChecking(); }));
    EXPECT_TRUE(Exists(home.Trashed(entry) + "/f"));
    EXPECT_TRUE(outside.Untouched());
}

}  // namespace
