// The agent's own tree deletion.
#include "ChildProcess.h"
#include "TestSupport.h"
#include "Utility.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::Exists;
using testsupport::MakeDirs;
using testsupport::ReadFile;
using testsupport::Report;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(AgentDeleteDirectory, DeletesAFileOrAWholeTree) {
    TempDir dir;
    Utility::DeleteDirectory(dir / "missing");  // nothing there: nothing happens

    WriteFile(dir / "file", "x");
    Utility::DeleteDirectory(dir / "file");
    EXPECT_FALSE(Exists(dir / "file"));

    MakeDirs(dir / "tree/a/b/c");
    MakeDirs(dir / "tree/empty");
    WriteFile(dir / "tree/a/f", "x");
    WriteFile(dir / "tree/a/b/c/g", "x");
    symlink("nowhere", (dir / "tree/a/dangling").c_str());
    // The path is given with a trailing slash, yet the whole tree goes, including an empty folder
    // and a dangling link, while the temporary folder above it stays.
    Utility::DeleteDirectory(dir / "tree/");
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_TRUE(Exists(dir.Path()));

    // Deeper than a path can name.
    ASSERT_TRUE(testsupport::WriteDeep(dir / "deep", testsupport::DeepFolders(4096), "bottom", "x"));
    // A chain of 4096 nested folders with a file at the bottom must be removed whole.
    Utility::DeleteDirectory(dir / "deep");
    EXPECT_FALSE(Exists(dir / "deep"));
}

// A link passed directly and a link met inside a tree are each removed as links; the folder they
// point to keeps its file.
TEST(AgentDeleteDirectory, NeverFollowsASymbolicLink) {
    TempDir dir;
    MakeDirs(dir / "target");
    WriteFile(dir / "target/kept", "x");
    symlink((dir / "target").c_str(), (dir / "link").c_str());
    MakeDirs(dir / "tree");
    symlink((dir / "target").c_str(), (dir / "tree/inner").c_str());

    Utility::DeleteDirectory(dir / "link");
    Utility::DeleteDirectory(dir / "tree");
    EXPECT_FALSE(Exists(dir / "link"));
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(ReadFile(dir / "target/kept"), "x");
}

// Preserved folders keep their source's mode, so read-only and even unlistable ones (0000,
// 0300) are met in entries; as an ordinary user (root may write anywhere) they are still
// deleted. A folder of someone else that cannot be read stays, with the folders above it.
TEST(AgentDeleteDirectory, OpensUpTheUsersReadOnlyFoldersButNoOneElses) {
    // Changing owners and taking on another user's identity both need root.
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // Opened up so that user 65534 can reach the folders below the temporary one.
    chmod(dir.Path().c_str(), 0755);
    const std::string mine = dir / "user/mine", theirs = dir / "user/theirs";
    MakeDirs(mine + "/read-only/deeper");
    WriteFile(mine + "/read-only/deeper/f", "x");
    MakeDirs(mine + "/closed/inside");
    WriteFile(mine + "/closed/inside/f", "x");
    MakeDirs(mine + "/write-only");
    WriteFile(mine + "/write-only/f", "x");
    MakeDirs(theirs + "/locked");
    WriteFile(theirs + "/locked/f", "x");
    WriteFile(theirs + "/loose", "x");
    // The whole tree first belongs to the acting user, so each folder of "mine" is that user's
    // own.
    testsupport::RunOrThrow({"chown", "-R", "65534:65534", dir / "user"});
    chmod((mine + "/read-only/deeper").c_str(), 0555);
    chmod((mine + "/read-only").c_str(), 0500);
    // With mode 0 neither folder can be listed or entered, yet the test expects both to be
    // deleted.
    chmod((mine + "/closed/inside").c_str(), 0);
    chmod((mine + "/closed").c_str(), 0);
    chmod((mine + "/write-only").c_str(), 0300);
    // Handed to root with 0700, so the acting user can neither list nor open it; its file stays,
    // and so do the folders above it.
    chown((theirs + "/locked").c_str(), 0, 0);
    chmod((theirs + "/locked").c_str(), 0700);

    // The identity change happens in a child process, so the test process keeps root.
    const Report report = testsupport::RunInChild([&] {
        testsupport::BecomeUser(65534, 65534);
        Utility::DeleteDirectory(mine);
        Utility::DeleteDirectory(theirs);
        return Report{};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_FALSE(Exists(mine));
    EXPECT_FALSE(Exists(theirs + "/loose"));
    EXPECT_TRUE(Exists(theirs + "/locked/f"));
    struct stat st;
    ASSERT_EQ(lstat((theirs + "/locked").c_str(), &st), 0);
    // Only the permission bits are compared, so the folder's mode must come back exactly as set.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "someone else's folder is left as it was";
}

}  // namespace
