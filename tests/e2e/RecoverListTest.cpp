// What the Recover page lists of what the real agent preserved: items trashed with trash-cli in
// the home folder and on a loop-mounted volume (in a mount namespace of this test's own), the
// Trash emptied with trash-cli; each item then shows its name, location, size and date.
// Entries without a copy, with timestamp 0, or with a name that is no plain name are not
// listed, nor those under a ".Trovemark" that is another file system.
#include "AgentEvents.h"
#include "AgentProcess.h"
#include "AgentTestSupport.h"
#include "BusSupport.h"
#include "ChildProcess.h"
#include "DeletedEntries.h"
#include "QtTestApplication.h"
#include "StartupVolume.h"

#include "DeletedItemTexts.h"
#include "model/DeletedSearch.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <map>
#include <optional>

using namespace agenttest;
using namespace testsupport;

namespace {

class RecoverListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QtTestApplication();
        isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void SetUp() override {
        if (!isolated) GTEST_SKIP() << "needs root, for a mount namespace of its own";
        application.emplace(bus.Address(), kMainApplication, std::vector<EventCode>{kHello, kReady});
        MountExt4(image, volume, "rw", 16);
        mounts.push_back(volume);
        const std::string shared = volume + "/.Trovemark";
        mkdir(shared.c_str(), 01777);
        chmod(shared.c_str(), 01777);
        WriteFile(shared + "/" + std::to_string(getuid()) + ".plist", SettingsXML({}));
        home.WriteSettings();
    }

    void TearDown() override {
        for (auto folder = mounts.rbegin(); folder != mounts.rend(); ++folder) testsupport::Run({"umount", "-l", *folder});
    }

    std::string VolumeItems() const { return volume + "/.Trovemark/" + std::to_string(getuid()); }

    static size_t Recorded(const std::string &folder) {
        size_t count = 0;
        for (const std::string &entry : Entries(folder)) count += Exists(RecordOf(folder, entry));
        return count;
    }

    static inline bool isolated = false;
    TempDir scratch{"trovemark-volume"};
    const std::string image = scratch / "volume.img";
    const std::string volume = scratch / "Stick";
    std::vector<std::string> mounts;
    PrivateBus bus;
    AgentHome home;
    std::optional<EventRecorder> application;  // the main application, once the case can run
};

TEST_F(RecoverListTest, WhatTheAgentPreservedIsListedWithItsNameLocationSizeAndDate) {
    AgentProcess agent(bus.Address());
    ASSERT_TRUE(application->WaitFor(kHello));
    ASSERT_TRUE(application->Bus().Send(kAgent, kScan.first, kScan.second));
    ASSERT_TRUE(application->WaitFor(kReady));

    RunOk({"trash-put", WriteItem(home.Work("report.txt"), std::string(3000, 'r')),
           WriteItem(volume + "/photo.jpg", std::string(20, 'p'))});
    ASSERT_TRUE(PumpUntil([&] { return Recorded(home.Trashed()) == 1 && Recorded(VolumeItems() + "/Trashed") == 1; },
                          std::chrono::seconds(20)))
        << "not preserved";
    RunOk({"trash-empty"});
    ASSERT_TRUE(PumpUntil([&] { return Recorded(home.Deleted()) == 1 && Recorded(VolumeItems() + "/Deleted") == 1; },
                          std::chrono::seconds(20)))
        << "not in Deleted";

    // Entries that are not to be listed, beside the agent's.
    using deletedentries::Entry;
    const double now = deletedentries::Now();
    deletedentries::WriteEntry(home.Deleted(), Entry{.name = "no copy", .timestamp = now, .preserved = false});
    deletedentries::WriteEntry(home.Deleted(), Entry{.name = "no date", .timestamp = 0});
    deletedentries::WriteEntry(VolumeItems() + "/Deleted", Entry{.name = "..", .timestamp = now, .preserved = false});
    deletedentries::WriteEntry(VolumeItems() + "/Deleted", Entry{.name = "a/b", .timestamp = now, .preserved = false});
    // A ".Trovemark" that is another file system mounted on a volume leads to no items folder.
    const std::string other = scratch / "Other", foreign = other + "/.Trovemark";
    MountExt4(scratch / "other.img", other);
    mounts.push_back(other);
    MountExt4(scratch / "foreign.img", foreign);
    mounts.push_back(foreign);
    chmod(foreign.c_str(), 01777);
    deletedentries::WriteEntry(foreign + "/" + std::to_string(getuid()) + "/Deleted",
                               Entry{.name = "elsewhere.txt", .timestamp = now});

    model::DeletedSearch search;
    search.Start();
    ASSERT_TRUE(WaitUntil([&] { return search.Completed(); }));
    std::map<QString, std::shared_ptr<model::DeletedItem>> found;  // by name
    for (int32_t i = 0; i < search.Count(); ++i) found[search.Item(i)->DisplayName()] = search.Item(i);
    ASSERT_EQ(found.size(), 2u);
    const struct {
        QString name, location, size, path;
    } cases[] = {
        {"report.txt", framework::StartupVolumeName(), "3 KB", QString::fromStdString(home.Home())},
        {"photo.jpg", "Stick", "20 bytes", QString::fromStdString(volume)},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(found.count(c.name)) << c.name.toStdString();
        const auto &item = *found[c.name];
        EXPECT_EQ(item.Location()->Name(), c.location);
        EXPECT_EQ(mainwindow::FormatBytes(item.Size()), c.size);
        EXPECT_TRUE(item.DateDeleted().startsWith("Today, ")) << item.DateDeleted().toStdString();
        EXPECT_EQ(item.Location()->POSIXPath(), c.path);
    }
}

}  // namespace
