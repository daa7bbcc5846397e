// Items of a real volume (an ext4 image loop-mounted in a private mount namespace) go to the
// volume's own Trash, which trash-cli reads and restores from.
#include <CoreServices/Files.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "TrashedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testsupport;

namespace {

std::string PathLine(const std::string &info) {
    const size_t start = info.find("\nPath=");
    if (start == std::string::npos) return {};
    return info.substr(start + 1, info.find('\n', start + 1) - start - 1);
}

class VolumeTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    }

    TempHome myHome;
    TempDir myDir;
    const std::string myUid = std::to_string(getuid());
};

TEST_F(VolumeTrashTest, AnItemGoesToTheTrashOfItsVolume) {
    const std::string volume = myDir / "volume";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "volume.img", volume);
        MakeDirs(volume + "/sub");
        WriteFile(volume + "/sub/item", "on the volume");
        Report r;
        r["target"] = TrashedPath(volume + "/sub/item");
        r["path line"] = PathLine(ReadFile(volume + "/.Trash-" + myUid + "/info/item.trashinfo"));
        r["list"] = testsupport::Run({"trash-list"}).output;
        r["restore"] = std::to_string(testsupport::Run({"trash-restore", volume}, "0\n").status);
        r["restored"] = ReadFile(volume + "/sub/item");
        r["home trash used"] = std::to_string(Exists(myHome.TrashFiles() + "/item"));

        // A shared sticky .Trash at the top takes over with a folder per user.
        MakeDirs(volume + "/.Trash");
        chmod((volume + "/.Trash").c_str(), 01777);
        r["shared target"] = TrashedPath(volume + "/sub/item");
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("target"), volume + "/.Trash-" + myUid + "/files/item");
    // Relative to the top of the volume, so it holds wherever the volume is mounted.
    EXPECT_EQ(report.at("path line"), "Path=sub/item");
    EXPECT_NE(report.at("list").find(" " + volume + "/sub/item"), std::string::npos) << report.at("list");
    EXPECT_EQ(report.at("restore"), "0");
    EXPECT_EQ(report.at("restored"), "on the volume");
    EXPECT_EQ(report.at("home trash used"), "0");
    EXPECT_EQ(report.at("shared target"), volume + "/.Trash/" + myUid + "/files/item");
}

TEST_F(VolumeTrashTest, AnItemWhoseVolumeTrashIsRefusedStaysWhereItIs) {
    const std::string volume = myDir / "volume";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "volume.img", volume);
        WriteFile(volume + "/item", "stays");
        symlink(myDir.Path().c_str(), (volume + "/.Trash-" + myUid).c_str());
        Report r;
        r["target"] = TrashedPath(volume + "/item");
        r["stayed"] = ReadFile(volume + "/item");
        r["home trash used"] = std::to_string(Exists(myHome.TrashFiles() + "/item"));
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("target"), "error " + std::to_string(permErr));
    EXPECT_EQ(report.at("stayed"), "stays");
    EXPECT_EQ(report.at("home trash used"), "0");
    EXPECT_FALSE(Exists(myDir / "files"));
}

}  // namespace
