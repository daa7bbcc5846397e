// The lock that lets one agent at a time keep an items folder: it lives in a private folder of
// the account's home, never on the volume, and the same folder reached another way has the same
// lock.
#include "ItemsFolderLock.h"

#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace agenttest;
using testsupport::Report;

namespace {

TEST(ItemsFolderLock, OneHolderPerFolderWhereverItIsReachedAndOthersAreFree) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string home = dir / "home";
        MakeDirs(home);
        ItemsFolderLock::SetHomeForTesting(home);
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
        result["lock folder"] = holder.Folder() == home + "/.local/state/trovemark" ? "home" : holder.Folder();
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
    EXPECT_EQ(report.at("lock folder"), "home");
    EXPECT_EQ(report.at("mode"), std::to_string(0700));
    EXPECT_EQ(report.at("files on the volume"), "");
    EXPECT_EQ(report.at("eject"), "ok");
}

// Asked every moment of a stick at rest, the lock tells at the next question when its folder is
// no longer what it was taken for: another stick mounted in the first one's place (through the
// same loop device, as a rule, with the same device number), or the volume's note changed by
// another agent of the user, as one does that found a clash first (renamed over, or written in
// place, as on exFAT), or the note's folder moved away and another made in its place.
TEST(ItemsFolderLock, ANameThatWentElsewhereIsToldAtTheNextQuestion) {
    if (const std::string why = testsupport::WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    const Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        MakeDirs(dir / "home");
        ItemsFolderLock::SetHomeForTesting(dir / "home");
        const std::string stick = dir / "STICK", items = stick + "/.Trovemark/" + std::to_string(getuid());
        testsupport::MountExt4(dir / "first.img", stick);
        MakeDirs(items);
        Report r;
        ItemsFolderLock lock;
        Require(lock.Open(items) && lock.TryTake(), "no lock");
        r["at rest"] = lock.Names(items) && lock.Names(items) ? "names" : "lost";
        WriteFile(items + "/.Volume.new", "name=id:another\ntype=ext4\n");
        Require(rename((items + "/.Volume.new").c_str(), (items + "/Volume").c_str()) == 0, "no note");
        r["note changed"] = lock.Names(items) ? "names" : "lost";
        Require(lock.Open(items) && lock.TryTake(), "no lock under the new name");
        r["taken again"] = lock.Names(items) ? "names" : "lost";
        WriteFile(items + "/Volume", "name=id:third\ntype=ext4\n");
        r["note written in place"] = lock.Names(items) ? "names" : "lost";
        Require(lock.Open(items) && lock.TryTake() && lock.Names(items), "no lock under the third name");
        Require(rename((stick + "/.Trovemark").c_str(), (stick + "/.Trovemark-old").c_str()) == 0, "not moved");
        MakeDirs(items);
        WriteFile(items + "/Volume", "name=id:fourth\ntype=ext4\n");
        r["note's folder moved away"] = lock.Names(items) ? "names" : "lost";
        testsupport::RunOrThrow({"umount", stick});
        testsupport::MountExt4(dir / "second.img", stick);
        MakeDirs(items);
        r["another stick in its place"] = lock.Names(items) ? "names" : "lost";
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("at rest"), "names");
    EXPECT_EQ(report.at("note changed"), "lost");
    EXPECT_EQ(report.at("taken again"), "names");
    EXPECT_EQ(report.at("note written in place"), "lost");
    EXPECT_EQ(report.at("note's folder moved away"), "lost");
    EXPECT_EQ(report.at("another stick in its place"), "lost");
}

// A holder removes its lock file as it lets go, while it still holds it: one that had opened
// the file meanwhile finds that once it has the lock, and takes the file of the name instead,
// so that a newcomer never holds a second lock beside it. Nothing is left when all have gone.
TEST(ItemsFolderLock, TheLockFileGoesWithItsHolderAndALateComerStillWaits) {
    testsupport::TempDir dir;
    ItemsFolderLock::SetHomeForTesting(dir / "home");
    MakeDirs(dir / "home");
    MakeDirs(dir / "items");
    ItemsFolderLock holder, waiting, lateComer;
    ASSERT_TRUE(holder.Open(dir / "items") && holder.TryTake());
    ASSERT_TRUE(waiting.Open(dir / "items"));
    EXPECT_FALSE(waiting.TryTake());
    holder.Close();
    EXPECT_EQ(testsupport::Run({"find", holder.Folder(), "-type", "f"}).output, "") << "the holder's file stays";
    ASSERT_TRUE(lateComer.Open(dir / "items"));
    EXPECT_TRUE(waiting.TryTake()) << "the file it had opened went, but the lock is free";
    EXPECT_FALSE(lateComer.TryTake()) << "two holders of one items folder";
    waiting.Close();
    EXPECT_TRUE(lateComer.TryTake());
    lateComer.Close();
    EXPECT_EQ(testsupport::Run({"find", holder.Folder(), "-type", "f"}).output, "");
    ItemsFolderLock::SetHomeForTesting({});
}

// A lock folder that anyone else could have made, entered or swapped is not used: the lock
// cannot be had, which is said on stderr once, not at every try.
TEST(ItemsFolderLock, ALockFolderThatIsNotTheUsersPrivateOneIsRefusedAndSaidOnce) {
    const struct {
        const char *what;
        std::function<void(const std::string &home)> spoil;
    } cases[] = {
        {"writable by others", [](const std::string &home) {
             MakeDirs(home + "/.local/state/trovemark");
             chmod((home + "/.local/state/trovemark").c_str(), 0777);
         }},
        {"a link in a folder others can write", [](const std::string &home) {
             MakeDirs(home + "/elsewhere");
             chmod((home + "/elsewhere").c_str(), 0700);
             MakeDirs(home + "/.local/state");
             chmod((home + "/.local/state").c_str(), 0777);
             symlink((home + "/elsewhere").c_str(), (home + "/.local/state/trovemark").c_str());
         }},
        {"a loop of links", [](const std::string &home) {
             MakeDirs(home + "/.local");
             symlink("../.local/state", (home + "/.local/state").c_str());
         }},
        {"a file on the way", [](const std::string &home) {
             MakeDirs(home + "/.local");
             WriteFile(home + "/.local/state", "");
         }},
    };
    for (const auto &c : cases) {
        testsupport::TempDir dir;
        MakeDirs(dir / "items");
        MakeDirs(dir / "home");
        c.spoil(dir / "home");
        ItemsFolderLock::SetHomeForTesting(dir / "home");
        testing::internal::CaptureStderr();
        ItemsFolderLock first, second;
        EXPECT_FALSE(first.Open(dir / "items")) << c.what;
        EXPECT_FALSE(second.Open(dir / "items")) << c.what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(said.starts_with("TrovemarkAgent: protection cannot start: ")) << c.what << ": " << said;
        EXPECT_NE(said.find(dir / "home/.local/state"), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.what << ": " << said;
    }
    ItemsFolderLock::SetHomeForTesting({});
}

// Homes as people keep them: ~/.local or ~/.local/state linked to a folder of the user's own
// (as dotfile managers make), a lock folder its group may read. What nobody else can make,
// enter or swap is used; another user's folder or link on the way, or a lock folder its group
// can write, is still refused.
TEST(ItemsFolderLock, LinksAndModesOfTheUsersOwnAreFollowedAndOthersRefused) {
    if (const std::string why = testsupport::ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const testsupport::ThrowAwayAccount other(dir / "other");
    struct Owners {
        unsigned user, other;
    };
    // Made as root, then given: a folder, or a link to the target.
    const auto folder = [](const std::string &path, unsigned owner, mode_t mode = 0755) {
        MakeDirs(path);
        Require(chmod(path.c_str(), mode) == 0 && lchown(path.c_str(), owner, owner) == 0, "making " + path);
    };
    const auto link = [](const std::string &target, const std::string &path, unsigned owner) {
        Require(symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0, "linking " + path);
    };
    // ~/.local linked to ~/dotfiles/local, a folder of the user's; the link of the owner given.
    const auto linkedLocal = [&](const std::string &home, unsigned user, unsigned linkOwner) {
        folder(home + "/dotfiles", user);
        folder(home + "/dotfiles/local", user);
        link("dotfiles/local", home + "/.local", linkOwner);
    };
    const auto lockFolder = [&](const std::string &home, unsigned user, mode_t mode) {
        for (const char *path : {"/.local", "/.local/state"}) folder(home + path, user);
        folder(home + "/.local/state/trovemark", user, mode);
    };
    const struct {
        const char *what;
        std::function<void(const std::string &home, Owners)> make;
        bool taken;
    } cases[] = {
        {"a linked ~/.local", [&](const std::string &home, Owners o) { linkedLocal(home, o.user, o.user); }, true},
        {"a linked ~/.local/state", [&](const std::string &home, Owners o) {
             folder(home + "/.local", o.user, 0700);
             folder(home + "/dotfiles", o.user);
             folder(home + "/dotfiles/state", o.user);
             link(home + "/dotfiles/state", home + "/.local/state", o.user);
         }, true},
        {"a lock folder of mode 0750", [&](const std::string &home, Owners o) { lockFolder(home, o.user, 0750); }, true},
        {"another user's folder on the way", [&](const std::string &home, Owners o) {
             folder(home + "/.local", o.other);
         }, false},
        {"a link to another user's folder", [&](const std::string &home, Owners o) {
             folder(dir / "other", o.other);
             folder(dir / "other/local", o.other);
             link(dir / "other/local", home + "/.local", o.user);
         }, false},
        {"another user's link on the way",
         [&](const std::string &home, Owners o) { linkedLocal(home, o.user, o.other); }, false},
        {"a lock folder its group can write",
         [&](const std::string &home, Owners o) { lockFolder(home, o.user, 0770); }, false},
    };
    for (const auto &c : cases) {
        const std::string home = dir / ("user" + std::to_string(&c - cases));
        const testsupport::ThrowAwayAccount user(home);
        c.make(home, {user.Uid(), other.Uid()});
        const Report report = testsupport::RunInChild([&] {
            testsupport::BecomeUser(user.Uid(), user.Gid());
            ItemsFolderLock::SetHomeForTesting({});  // the account's own home
            MakeDirs(home + "/items");
            ItemsFolderLock lock;
            return Report{{"taken", lock.Open(home + "/items") && lock.TryTake() ? "yes" : "no"}};
        });
        ASSERT_FALSE(report.contains("error")) << c.what << ": " << report.at("error");
        EXPECT_EQ(report.at("taken"), c.taken ? "yes" : "no") << c.what;
    }
}

// The lock's place follows the account, not the environment: another user who made the old
// /tmp/trovemark-<uid> first, open to all, cannot take the user's protection away, nor can a
// session whose XDG_RUNTIME_DIR or HOME differs find another lock.
TEST(ItemsFolderLock, TheLockIsFoundThroughTheAccountWhateverTheEnvironmentOrOthersDo) {
    if (const std::string why = testsupport::ThrowAwayAccount::WhyNot(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const testsupport::ThrowAwayAccount user(dir / "user"), other(dir / "other");
    const std::string oldFolder = "/tmp/trovemark-" + std::to_string(user.Uid());
    // Named after this run's new account: one standing there was left by a run stopped part-way.
    testsupport::Run({"rm", "-rf", oldFolder});
    const Report squatted = testsupport::RunInChild([&] {
        testsupport::BecomeUser(other.Uid(), other.Gid());
        Require(mkdir(oldFolder.c_str(), 0755) == 0, "making " + oldFolder);
        return Report{};
    });
    ASSERT_FALSE(squatted.contains("error")) << squatted.at("error");
    const Report report = testsupport::RunInChild([&] {
        testsupport::BecomeUser(user.Uid(), user.Gid());
        setenv("TMPDIR", (dir / "user").c_str(), 1);
        AgentHome home;
        ItemsFolderLock::SetHomeForTesting({});  // the account's own home
        home.WriteSettings();
        Report result;
        auto monitor = home.StartMonitor();
        WriteFile(home.Work("letter"), "kept");
        RunOk({"trash-put", home.Work("letter")});
        result["preserved"] = WaitForEntries(home.Trashed(), 1) ? "yes" : "no";
        ItemsFolderLock beside;
        for (const char *runtime : {"", "relative", "/run", oldFolder.c_str()}) {
            setenv("XDG_RUNTIME_DIR", runtime, 1);
            setenv("HOME", oldFolder.c_str(), 1);
            Require(beside.Open(home.Items()), "no lock file with XDG_RUNTIME_DIR=" + std::string(runtime));
            result[std::string("taken beside, XDG_RUNTIME_DIR=") + runtime] = beside.TryTake() ? "yes" : "no";
        }
        result["lock folder"] = beside.Folder();
        beside.Close();
        monitor.reset();
        result["left"] = testsupport::Run({"find", beside.Folder(), "-type", "f"}).output;
        return result;
    });
    testsupport::Run({"rm", "-rf", oldFolder});
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("preserved"), "yes");
    for (const auto &[key, value] : report)
        EXPECT_TRUE(!key.starts_with("taken beside") || value == "no") << key;
    EXPECT_EQ(report.at("lock folder"), dir / "user/.local/state/trovemark");
    EXPECT_EQ(report.at("left"), "") << "lock files pile up";
}

}  // namespace
