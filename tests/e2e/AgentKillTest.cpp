// The agent program killed with SIGKILL again and again while it mirrors a large folder in the
// Trash, and started anew each time: in the end the folder is preserved whole, it survives
// the emptied Trash with every file's bytes, and every record left reads.
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"

#include <signal.h>

#include <gtest/gtest.h>

using namespace agenttest;
using namespace testsupport;

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 250;

std::string PhotoPath(int folder, int file) {
    return "/album" + std::to_string(folder) + "/photo" + std::to_string(file);
}
std::string PhotoBytes(int folder, int file) {
    return "photo " + std::to_string(folder) + "/" + std::to_string(file);
}

// How many photos of the tree the entry folder keeps.
int KeptPhotos(const std::string &entryFolder) {
    int kept = 0;
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFilesPerFolder; ++file) kept += Exists(entryFolder + "/tree" + PhotoPath(folder, file));
    return kept;
}

// The entry folder of "Trashed" whose mirror of the tree is being filled (some of its folders
// are missing), or "". An entry cut short resumes, with its record, when the agent starts again.
std::string EntryInTheMaking(const AgentHome &home) {
    for (const std::string &entry : Entries(home.Trashed()))
        if (Entries(home.Trashed(entry) + "/tree").size() < size_t(kFolders)) return entry;
    return "";
}

TEST(AgentKill, AFolderMirroredWhileTheAgentIsKilledIsPreservedWholeInTheEnd) {
    PrivateBus bus;
    AgentHome home;
    home.WriteSettings();
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFilesPerFolder; ++file)
            WriteItem(home.Work("tree") + PhotoPath(folder, file), PhotoBytes(folder, file));
    RunOk({"trash-put", home.Work("tree")});

    // Each round kills the agent at a later point of the copy; a round whose agent has already
    // finished the copy ends the killing.
    int killedMidway = 0;
    for (int round = 1; round <= 4; ++round) {
        AgentProcess agent(bus.Address(), AgentProcess::Display::None);
        std::string entry;
        const bool caught = WaitUntil(
            [&] {
                entry = EntryInTheMaking(home);
                return !entry.empty() && Entries(home.Trashed(entry) + "/tree").size() >= size_t(round * kFolders / 5);
            },
            10s, 1ms);
        agent.Signal(SIGKILL);
        ASSERT_TRUE(agent.WaitForExit().has_value());
        if (!caught) break;
        killedMidway += EntryInTheMaking(home) == entry;
    }
    EXPECT_GE(killedMidway, 2) << "the copy was not cut short often enough to test anything";

    AgentProcess agent(bus.Address(), AgentProcess::Display::None);
    const std::map<std::string, int> tree = {{"tree", 1}};
    // A resumed entry has its record before its copy ends: the copy is awaited file by file.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> entries = Entries(home.Trashed());
            return entries.size() == 1 && RecordedNames(home.Trashed()) == tree &&
                   KeptPhotos(home.Trashed(entries[0])) == kFolders * kFilesPerFolder;
        },
        20s));
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil(
        [&] { return Entries(home.Trashed()).empty() && RecordedNames(home.Deleted()) == tree; }, 20s));
    const std::vector<std::string> entries = Entries(home.Deleted());
    ASSERT_EQ(entries.size(), 1u);
    const auto record = ReadRecord(RecordOf(home.Deleted(), entries[0]));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->directory);
    EXPECT_TRUE(record->hasTimestamp);
    int wrong = 0;
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFilesPerFolder; ++file)
            wrong += ReadFile(home.Deleted(entries[0]) + "/tree" + PhotoPath(folder, file)) != PhotoBytes(folder, file);
    EXPECT_EQ(wrong, 0) << "files of the tree missing or changed in Deleted";
    EXPECT_TRUE(agent.IsRunning());
}

}  // namespace
