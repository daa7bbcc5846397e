// The main application deletes entry folders (after a Send Back, or with the items folder when
// protection goes off) while the agent checks them: the agent, finding an entry without its
// record, writes the record again, so it must never meet an entry half deleted.
#include "model/TrovemarkUtils.h"

#include "AgentTestSupport.h"
#include "DeletedEntries.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <thread>

using namespace agenttest;

namespace {

// Every name in the folder, hidden ones too.
std::vector<std::string> AllNames(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Entries come into "Deleted" whole, as an emptying moves them there, and are deleted at once,
// their records among the first files to go about half the time, while checks run one after
// another: none is written again and kept, and nothing is left.
TEST(EntryDeletion, AnEntryDeletedWhileTheAgentChecksIsNeverWrittenAgain) {
    AgentHome home;
    home.WriteSettings();
    auto monitor = home.StartMonitor(nullptr, {20ms, 2000});
    std::atomic<bool> done = false;
    std::thread checks([&] {
        for (; !done; std::this_thread::sleep_for(1ms)) monitor->CheckItems(false);
    });
    // "Deleted" is made by the first check, once the monitor has started.
    ASSERT_TRUE(WaitUntil([&] { return Exists(home.Deleted()); }));
    const std::string aside = home.Items() + "/.aside";
    MakeDirs(aside);
    for (int round = 0; round < 60; ++round) {
        const std::string made = deletedentries::WriteEntry(aside, {.name = "album", .folder = true});
        for (int i = 0; i < 100; ++i) WriteFile(made + "/album/photo" + std::to_string(i), "p");
        const std::string entry = home.Deleted(made.substr(made.find_last_of('/') + 1));
        ASSERT_EQ(rename(made.c_str(), entry.c_str()), 0);
        model::TrovemarkUtils::DeleteRecursively(QString::fromStdString(entry));
    }
    done = true;
    checks.join();
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_EQ(AllNames(home.Deleted()), std::vector<std::string>{});
}

}  // namespace
