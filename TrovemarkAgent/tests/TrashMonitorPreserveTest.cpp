// Preservation: items that trash-cli and gio move into a real Trash are preserved by hard
// links with their records; what must not be preserved is not; a stop ends a scan cleanly.
#include "AgentTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <thread>

using namespace agenttest;

namespace {

class Preserve : public ::testing::Test {
protected:
    void SetUp() override {
        home.WriteSettings();
        monitor = home.StartMonitor();
    }
    AgentHome home;
    std::unique_ptr<TrashMonitor> monitor;
};

struct TrashClient {
    const char *name;
    std::vector<std::string> command;  // the path to trash goes last
};

class PreserveFile : public Preserve, public ::testing::WithParamInterface<TrashClient> {};

TEST_P(PreserveFile, AsAHardLinkWithItsRecord) {
    const std::string name = "Report 2 ä.txt";
    WriteFile(home.Work(name), "twelve bytes");
    auto command = GetParam().command;
    command.push_back(home.Work(name));
    RunOk(command);
    const std::string trashed = home.TrashFiles() + "/" + name;
    ASSERT_TRUE(Exists(trashed)) << GetParam().name << " did not trash into this HOME";

    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty()) << "nothing preserved";
    EXPECT_EQ(entry.size(), 36u);
    EXPECT_EQ(entry.find_first_of("abcdef"), std::string::npos) << "upper-case UUID: " << entry;
    const std::string copy = home.Trashed(entry) + "/" + name;
    EXPECT_TRUE(SameFile(copy, trashed));
    EXPECT_EQ(Stat(trashed).st_nlink, 2u);

    const auto record = ReadRecord(RecordOf(home.Trashed(), entry));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, name);
    EXPECT_EQ(record->size, 12.0);
    EXPECT_EQ(record->id, static_cast<int64_t>(static_cast<uint32_t>(Stat(trashed).st_ino)));
    EXPECT_TRUE(record->sizeIsReal && record->idIsInteger);
    EXPECT_FALSE(record->data.empty());
    EXPECT_FALSE(record->hasDirectory);
    EXPECT_FALSE(record->hasTimestamp);

    // Seen again by later scans (another change, then idle rescans), it is not taken twice.
    WriteFile(home.Work("next"), "");
    RunOk({"trash-put", home.Work("next")});
    ASSERT_TRUE(WaitForEntries(home.Trashed(), 2));
    EXPECT_FALSE(WaitUntil([&] { return Entries(home.Trashed()).size() > 2; }, 500ms));
}

INSTANTIATE_TEST_SUITE_P(Clients, PreserveFile,
                         ::testing::Values(TrashClient{"trash_put", {"trash-put"}},
                                           TrashClient{"gio_trash", {"gio", "trash"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Preserve, AFolderTreeIsMirroredWithHardLinks) {
    const std::string tree = home.Work("Ordner mit Ümlaut");
    MakeDirs(tree + "/nested/deeper");
    MakeDirs(tree + "/empty folder");
    WriteFile(tree + "/top.txt", "1234567");                            // 7
    WriteFile(tree + "/nested/a b.txt", "abc");                         // 3
    WriteFile(tree + "/nested/deeper/ça.bin", std::string(1000, 'z'));  // 1000
    WriteFile(tree + "/nested/zero", "");
    symlink("../top.txt", (tree + "/nested/link").c_str());
    chmod((tree + "/nested").c_str(), 0750);
    RunOk({"trash-put", tree});

    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty()) << "nothing preserved";
    const std::string source = home.TrashFiles() + "/Ordner mit Ümlaut";
    const std::string mirror = home.Trashed(entry) + "/Ordner mit Ümlaut";
    for (const char *file : {"/top.txt", "/nested/a b.txt", "/nested/deeper/ça.bin", "/nested/zero"}) {
        EXPECT_TRUE(SameFile(mirror + file, source + file)) << file;
    }
    for (const char *folder : {"", "/nested", "/nested/deeper", "/empty folder"}) {
        EXPECT_TRUE(S_ISDIR(Stat(mirror + folder).st_mode)) << folder;
        EXPECT_FALSE(SameFile(mirror + folder, source + folder)) << folder;
        EXPECT_EQ(Stat(mirror + folder).st_mode, Stat(source + folder).st_mode) << folder;
    }
    char target[64] = {};
    ASSERT_GT(readlink((mirror + "/nested/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../top.txt");
    EXPECT_FALSE(SameFile(mirror + "/nested/link", source + "/nested/link"));

    const auto record = ReadRecord(RecordOf(home.Trashed(), entry));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Ordner mit Ümlaut");
    EXPECT_EQ(record->size, 1010.0);
    EXPECT_EQ(record->id, static_cast<int64_t>(static_cast<uint32_t>(Stat(source).st_ino)));
    EXPECT_TRUE(record->hasDirectory && record->directory);
    EXPECT_FALSE(record->hasTimestamp);
}

TEST_F(Preserve, ALongSymbolicLinkTargetIsCopiedWhole) {
    const std::string target = std::string(2000, 'x');  // longer than any fixed buffer of 1024
    MakeDirs(home.Work("f"));
    symlink(target.c_str(), home.Work("f/long").c_str());
    RunOk({"trash-put", home.Work("f")});
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty()) << "nothing preserved";
    std::string copied(4096, '\0');
    const ssize_t length = readlink((home.Trashed(entry) + "/f/long").c_str(), copied.data(), copied.size());
    ASSERT_GT(length, 0);
    EXPECT_EQ(copied.substr(0, static_cast<size_t>(length)), target);
}

// Every item at the Trash's top is one, whatever its name, kind or link count; the items of
// a hidden folder belong to it and are no items of their own.
TEST_F(Preserve, EveryTopLevelItemIsPreservedOnce) {
    WriteFile(home.Work("linked"), "x");
    link(home.Work("linked").c_str(), home.Work("second link").c_str());
    MakeDirs(home.Work("folder with linked file"));
    WriteFile(home.Work("folder with linked file/f"), "x");
    link(home.Work("folder with linked file/f").c_str(), home.Work("other link").c_str());
    WriteFile(home.Work(".hidden"), "x");
    symlink(home.Work("second link").c_str(), home.Work("top link").c_str());
    MakeDirs(home.Work(".hidden folder/inner folder"));
    WriteFile(home.Work(".hidden folder/inner file"), "x");
    for (const char *name : {"linked", "folder with linked file", ".hidden", "top link", ".hidden folder"})
        RunOk({"trash-put", home.Work(name)});

    const std::map<std::string, int> expected = {
        {"linked", 1}, {"folder with linked file", 1}, {".hidden", 1}, {"top link", 1}, {".hidden folder", 1}};
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; }))
        << "entries: " << Entries(home.Trashed()).size();
    // Later scans take none of them again.
    EXPECT_FALSE(WaitUntil([&] { return Entries(home.Trashed()).size() != expected.size(); }, 500ms));
    EXPECT_EQ(Stat(home.TrashFiles() + "/linked").st_nlink, 3u);
    EXPECT_EQ(Stat(home.TrashFiles() + "/folder with linked file/f").st_nlink, 3u);
}

// Some tools clear the Trash by removing its folders: the monitor watches the new ones at once.
TEST_F(Preserve, ATrashFolderRemovedAndMadeAgainIsWatchedAtOnce) {
    ASSERT_TRUE(WaitUntil([&] { return Exists(home.TrashFiles()); }));
    const std::string trash = home.Home() + "/.local/share/Trash";
    RunOk({"rm", "-rf", trash + "/files", trash + "/info"});  // as `rm -rf ~/.local/share/Trash/*`
    WriteFile(home.Work("after"), "x");
    RunOk({"trash-put", home.Work("after")});
    const std::map<std::string, int> after = {{"after", 1}};
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == after; }));
    EXPECT_FALSE(monitor->HasFailed());
}

TEST(PreserveStart, AtStartUpIncompleteEntriesGoAndKnownFoldersAreNotTakenAgain) {
    AgentHome home;
    home.WriteSettings();
    MakeDirs(home.Work("kept folder/half made"));
    RunOk({"trash-put", home.Work("kept folder")});
    std::string entry;
    {
        auto first = home.StartMonitor();
        entry = WaitForOneEntry(home.Trashed());
        ASSERT_FALSE(entry.empty());
    }
    // Cut short while made: no record was ever written, and the Trash still holds its item (all
    // that was kept of it stands there).
    MakeDirs(home.Trashed("INCOMPLETE") + "/kept folder/half made");
    // A record write that never ended (the agent was killed during it) leaves its temporary.
    const std::string unfinished = home.Trashed(entry) + "/." + entry + ".plist.Ab12Cd";
    WriteFile(unfinished, "<?xml");
    // A check asked for at once (as by an early refresh) never runs beside the population.
    TrashMonitor second(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
    second.CheckItems(false);
    EXPECT_TRUE(WaitUntil([&] { return !Exists(home.Trashed("INCOMPLETE")) && !second.IsChecking(); }));
    // The folder's record put its node ID back in the set: the next scans pass it over.
    EXPECT_FALSE(WaitUntil([&] { return Entries(home.Trashed()).size() != 1; }, 500ms));
    EXPECT_EQ(Entries(home.Trashed()), std::vector<std::string>{entry});
    EXPECT_FALSE(Exists(unfinished));
}

// Two agents of one user (two sessions on one home): one keeps the items folder, the other
// waits, idle, and takes over when the first quits. Nothing is kept twice.
TEST(PreserveTwoAgents, OneAgentKeepsTheItemsFolderAndTheOtherTakesOver) {
    AgentHome home;
    home.WriteSettings();
    auto first = home.StartMonitor();
    TrashMonitor second(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
    EXPECT_TRUE(WaitUntil([&] { return !second.IsChecking(); })) << "a waiting agent holds no scan up";

    std::map<std::string, int> expected;
    for (const char *name : {"one", "two", "three"}) {
        WriteFile(home.Work(name), name);
        ++expected[name];
    }
    MakeDirs(home.Work("four/inner"));
    ++expected["four"];
    RunOk({"trash-put", home.Work("one"), home.Work("two"), home.Work("three"), home.Work("four")});
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; }));
    EXPECT_FALSE(WaitUntil([&] { return Entries(home.Trashed()).size() != expected.size(); }, 500ms));

    first.reset();
    WriteFile(home.Work("five"), "five");
    RunOk({"trash-put", home.Work("five")});
    ++expected["five"];
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; })) << "the second took over";
    RunOk({"trash-empty"});
    EXPECT_TRUE(WaitUntil([&] { return Entries(home.Trashed()).empty() && RecordedNames(home.Deleted()) == expected; }));
    const std::string temporaries =
        testsupport::Run({"find", home.Items(), "-name", ".*.plist.*"}).output;
    EXPECT_EQ(temporaries, "") << "temporary record files left behind";
}

// With the idle rescan far off, only the watch brings a scan: items trashed one after another,
// while the scan of those before is pending, and one trashed while the monitor waits for
// nothing else, are each preserved.
TEST(PreserveSchedule, ChangesWakeTheWaitAndABurstIsScannedOnceQuiet) {
    AgentHome home;
    home.WriteSettings();
    auto monitor = home.StartMonitor(nullptr, {1s, 1000000});
    std::map<std::string, int> expected;
    for (const char *name : {"first", "second", "third"}) {
        WriteFile(home.Work(name), name);
        RunOk({"trash-put", home.Work(name)});
        ++expected[name];
    }
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; }));
    WriteFile(home.Work("later"), "later");
    RunOk({"trash-put", home.Work("later")});
    ++expected["later"];
    EXPECT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; }));
}

// A stop ends the monitor thread at once wherever it waits with nothing due for hours:
// watching a quiet Trash, or waiting for the items folder that another agent keeps.
TEST(PreserveSchedule, AStopEndsALongWaitAtOnce) {
    AgentHome home;
    home.WriteSettings();
    const TrashMonitorTimings hours{1h};
    auto keeper = home.StartMonitor(nullptr, hours);
    auto waiter = std::make_unique<TrashMonitor>(home.LoadSettings(), nullptr, hours);
    ASSERT_TRUE(WaitUntil([&] { return !waiter->IsChecking(); }));
    std::this_thread::sleep_for(100ms);  // let both waits begin; a stop before them must count too
    for (auto *monitor : {&waiter, &keeper}) {
        auto ending = std::async(std::launch::async, [monitor] { monitor->reset(); });
        EXPECT_EQ(ending.wait_for(30s), std::future_status::ready) << "the monitor did not end on a stop";
    }
}

// A tree "large" of 200 folders of 200 files each, in the Trash: its mirror takes a while.
void TrashLargeTree(const AgentHome &home) {
    const std::string tree = home.Work("large");
    for (int folder = 0; folder < 200; ++folder) {
        const std::string path = tree + "/" + std::to_string(folder);
        MakeDirs(path);
        for (int file = 0; file < 200; ++file) close(creat((path + "/" + std::to_string(file)).c_str(), 0644));
    }
    RunOk({"trash-put", tree});
}

// A stop while a large tree is being mirrored ends the scan at the next item. What the entry
// kept by then stays, without a record (it does not count as whole); at the next start the
// mirror resumes in it, or, the tree having been emptied meanwhile, it goes to "Deleted" with
// all it kept.
class PreserveStop : public ::testing::TestWithParam<bool> {};

TEST_P(PreserveStop, StoppingDuringALargeScanLeavesAnEntryThatResumesOrReachesDeleted) {
    const bool emptied = GetParam();
    AgentHome home;
    home.WriteSettings();
    TrashLargeTree(home);

    auto monitor = std::make_unique<TrashMonitor>(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
    ASSERT_TRUE(WaitUntil([&] { return !Entries(home.Trashed()).empty(); }, 30s, 1ms));
    monitor.reset();
    const std::vector<std::string> entries = Entries(home.Trashed());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(Exists(RecordOf(home.Trashed(), entries[0]))) << "a half-made entry counts as whole";
    if (emptied) RunOk({"trash-empty"});

    monitor = std::make_unique<TrashMonitor>(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
    const std::string kept = (emptied ? home.Deleted(entries[0]) : home.Trashed(entries[0])) + "/large";
    if (emptied) {
        ASSERT_TRUE(RunTrashedPass(*monitor, home));
        EXPECT_EQ(Entries(home.Deleted()), entries);
        EXPECT_TRUE(Exists(RecordOf(home.Deleted(), entries[0])));
        EXPECT_TRUE(Exists(kept));
    } else {
        const auto unkept = [&] {
            return testsupport::Run({"find", home.TrashFiles() + "/large", "-type", "f", "-links", "1"}).output;
        };
        EXPECT_TRUE(WaitUntil([&] { return Exists(RecordOf(home.Trashed(), entries[0])) && unkept().empty(); }, 60s))
            << "not resumed";
        EXPECT_EQ(Entries(home.Trashed()), entries) << "kept twice";
    }
}

INSTANTIATE_TEST_SUITE_P(Trash, PreserveStop, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "emptied_meanwhile" : "still_there"; });

// A folder renamed in the Trash while it is being mirrored makes that copy fail; it is still
// in the Trash under its new name and must be preserved there.
TEST(PreserveRename, AFolderRenamedWhileBeingMirroredIsPreservedUnderItsNewName) {
    AgentHome home;
    home.WriteSettings();
    TrashLargeTree(home);

    auto monitor = std::make_unique<TrashMonitor>(home.LoadSettings(), nullptr, TrashMonitorTimings{20ms});
    ASSERT_TRUE(WaitUntil([&] { return !Entries(home.Trashed()).empty(); }, 30s, 1ms));
    const std::string renamed = home.TrashFiles() + "/renamed";
    ASSERT_EQ(rename((home.TrashFiles() + "/large").c_str(), renamed.c_str()), 0);

    // Whether the copy in progress failed or had just ended, the tree ends up preserved once.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto names = RecordedNames(home.Trashed());
            return names.size() == 1 && Stat(renamed + "/0/0").st_nlink == 2 &&
                   Stat(renamed + "/199/199").st_nlink == 2;
        },
        30s));
}

}  // namespace
