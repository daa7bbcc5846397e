// The lock that lets one agent at a time keep an items folder: it lives in the user's runtime
// directory, never on the volume, and the same folder reached another way has the same lock.
#include "ItemsFolderLock.h"

#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace agenttest;
using testsupport::Report;

namespace {

TEST(ItemsFolderLock, OneHolderPerFolderWhereverItIsReachedAndOthersAreFree) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string runtime = dir / "runtime";
        MakeDirs(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        testsupport::MountExt4(dir / "image", dir / "STICK");
        MakeDirs(dir / "STICK/items");
        MakeDirs(dir / "STICK/other");
        MakeDirs(dir / "STICK1");
        testsupport::RunOrThrow({"mount", "--bind", dir / "STICK", dir / "STICK1"});

        Report result;
        ItemsFolderLock holder, sameFolder, otherFolder;
        Require(holder.Open(dir / "STICK/items") && holder.TryTake(), "no first lock");
        Require(sameFolder.Open(dir / "STICK1/items") && otherFolder.Open(dir / "STICK/other"), "no lock file");
        result["same folder elsewhere"] = sameFolder.TryTake() ? "taken" : "waits";
        result["other folder"] = otherFolder.TryTake() ? "taken" : "waits";
        holder.Close();
        result["after the holder let go"] = sameFolder.TryTake() ? "taken" : "waits";
        result["lock folder"] = holder.Folder() == runtime + "/trovemark" ? "runtime" : holder.Folder();
        struct stat st;
        result["mode"] = stat(holder.Folder().c_str(), &st) == 0 ? std::to_string(st.st_mode & 0777) : "none";
        result["files on the volume"] = testsupport::Run({"find", dir / "STICK", "-name", "*.lock"}).output;
        // The volume ejects while the locks are held.
        result["eject"] = testsupport::Run({"umount", dir / "STICK1"}).status == 0 &&
                                  testsupport::Run({"umount", dir / "STICK"}).status == 0
                              ? "ok"
                              : "busy";
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("same folder elsewhere"), "waits");
    EXPECT_EQ(report.at("other folder"), "taken");
    EXPECT_EQ(report.at("after the holder let go"), "taken");
    EXPECT_EQ(report.at("lock folder"), "runtime");
    EXPECT_EQ(report.at("mode"), std::to_string(0700));
    EXPECT_EQ(report.at("files on the volume"), "");
    EXPECT_EQ(report.at("eject"), "ok");
}

// A runtime directory that is not this user's private folder (or no absolute path) is not
// used: the locks go to a private folder of the user's in /tmp.
TEST(ItemsFolderLock, ARuntimeDirectoryOpenToOthersIsPassedOver) {
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        MakeDirs(dir / "items");
        const std::string open = dir / "open";
        MakeDirs(open);
        chmod(open.c_str(), 0755);
        Report result;
        for (const char *runtime : {"", "relative", open.c_str()}) {
            setenv("XDG_RUNTIME_DIR", runtime, 1);
            ItemsFolderLock lock;
            result[runtime] = lock.Open(dir / "items") ? lock.Folder() : "refused";
        }
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string fallback = "/tmp/trovemark-" + std::to_string(getuid());
    EXPECT_EQ(report.at(""), fallback);
    EXPECT_EQ(report.at("relative"), fallback);
    EXPECT_EQ(report.at(dir / "open"), fallback);
}

}  // namespace
