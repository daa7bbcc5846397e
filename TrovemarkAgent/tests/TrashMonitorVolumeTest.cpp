// A protected volume: a loop-mounted ext4 in a private mount namespace, with its own Trash
// ($topdir/.Trash-$uid) and its items folder beside the settings file in ".Trovemark".
#include "AgentTestSupport.h"
#include "ChildProcess.h"
#include "Utility.h"
#include "VolumeIterator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

using namespace agenttest;
using testsupport::Report;

namespace {

TrovemarkSettings SettingsOfVolume(const std::string &root) {
    VolumeIterator volumes;
    while (volumes.Next()) {
        if (Utility::RemoveSlash(volumes.VolumePath()) != root) continue;
        TrovemarkSettings settings;
        settings.LoadSettingsForVolume(volumes);
        return settings;
    }
    throw std::runtime_error("the volume was not listed");
}

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

TEST(VolumeMonitor, PreservesMovesAndForgetsItemsOfAVolumeTrash) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    AgentHome home;
    testsupport::TempDir dir;
    const std::string uid = std::to_string(getuid());
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string root = dir / "volume";
        testsupport::MountExt4(dir / "image", root, "rw", 16);
        MakeDirs(root + "/.Trovemark");
        chmod((root + "/.Trovemark").c_str(), 01777);
        WriteFile(root + "/.Trovemark/" + uid + ".plist", SettingsXML({}));
        MakeDirs(root + "/work");
        WriteFile(root + "/work/restored", "r");
        WriteFile(root + "/work/emptied", "e");

        const TrovemarkSettings settings = SettingsOfVolume(root);
        Require(settings.Enabled(), "protection is off");
        TrashMonitor monitor(settings, nullptr, TrashMonitorTimings{20ms});
        const std::string trashed = root + "/.Trovemark/" + uid + "/Trashed";
        const std::string deleted = root + "/.Trovemark/" + uid + "/Deleted";
        const std::string trash = root + "/.Trash-" + uid + "/files";
        RunOk({"trash-put", root + "/work/restored"});
        RunOk({"trash-put", root + "/work/emptied"});
        const std::map<std::string, int> both = {{"emptied", 1}, {"restored", 1}};
        Require(WaitUntil([&] { return RecordedNames(trashed) == both; }), "not preserved in the volume");
        Report result;
        for (const std::string &entry : Entries(trashed)) {
            const auto record = ReadRecord(RecordOf(trashed, entry));
            result["linked " + record->name] =
                SameFile(trashed + "/" + entry + "/" + record->name, trash + "/" + record->name) ? "yes" : "no";
        }
        // trash-cli keeps the original path relative to the volume's top folder.
        RunOk({"trash-restore", root + "/work/restored"}, "0\n");
        const std::map<std::string, int> emptiedOnly = {{"emptied", 1}};
        result["restored forgotten"] =
            WaitUntil([&] { return Entries(trashed).size() == 1 && RecordedNames(trashed) == emptiedOnly; }) ? "yes"
                                                                                                             : "no";
        RunOk({"trash-empty"});
        result["emptied moved"] =
            WaitUntil([&] { return Entries(trashed).empty() && RecordedNames(deleted) == emptiedOnly; }) ? "yes" : "no";
        result["failed"] = monitor.HasFailed() ? "yes" : "no";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("linked restored"), "yes");
    EXPECT_EQ(report.at("linked emptied"), "yes");
    EXPECT_EQ(report.at("restored forgotten"), "yes");
    EXPECT_EQ(report.at("emptied moved"), "yes");
    EXPECT_EQ(report.at("failed"), "no");
}

// Once a folder's entry has moved to "Deleted", its inode may be reused by a new folder, which
// must then be preserved, not taken for the one already preserved. A HOME on a fresh volume
// of its own is quiet enough for the inode to be reused at once.
TEST(VolumeMonitor, AFolderOnTheInodeOfAnEmptiedOneIsPreservedAgain) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        testsupport::MountExt4(dir / "image", dir / "volume", "rw", 16);
        setenv("TMPDIR", (dir / "volume").c_str(), 1);
        AgentHome home;
        home.WriteSettings();
        MakeDirs(home.Work("first"));
        const ino_t inode = Stat(home.Work("first")).st_ino;
        auto monitor = home.StartMonitor();
        RunOk({"trash-put", home.Work("first")});
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == 1; }), "not preserved");
        monitor.reset();  // quiet while the inode is freed and taken again

        RunOk({"trash-empty"});
        std::string reused;
        for (int i = 0; i < 20 && reused.empty(); ++i) {
            const std::string name = "candidate" + std::to_string(i);
            MakeDirs(home.Work(name));
            if (Stat(home.Work(name)).st_ino == inode) reused = name;
        }
        if (reused.empty()) return Report{{"skip", "the file system gave the inode to no new folder"}};

        // A new monitor knows the inode from the record in "Trashed" until its check moves it.
        monitor = home.StartMonitor();
        Require(RunTrashedPass(*monitor, home) && Entries(home.Deleted()).size() == 1, "not moved");
        RunOk({"trash-put", home.Work(reused)});
        const bool preserved = WaitUntil([&] { return RecordedNames(home.Trashed()).contains(reused); });
        return Report{{"preserved", preserved ? "yes" : "no"}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    if (report.contains("skip")) GTEST_SKIP() << report.at("skip");
    EXPECT_EQ(report.at("preserved"), "yes");
}

}  // namespace
