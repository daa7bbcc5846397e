// The volume iterator over real volumes: ext4 images loop-mounted in a private mount
// namespace, beside mounts that are not volumes.
#include "VolumeIterator.h"

#include "ChildProcess.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

using namespace testsupport;

namespace {

std::map<std::string, FSVolumeRefNum> Walk() {
    std::map<std::string, FSVolumeRefNum> volumes;
    VolumeIterator iterator;
    while (iterator.Next()) volumes[iterator.VolumePath()] = iterator.VolumeRefNum();
    return volumes;
}

std::set<std::string> Lines(const std::string &text) {
    std::set<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.insert(line);
    return lines;
}

// Takes every free block of the volume. Blocks are allocated at once (no delayed writes whose
// reservations come back later), and a request the file system cannot meet whole, for the room
// its own bookkeeping needs, is halved until it fits.
void Fill(const std::string &folder) {
    struct statvfs fs {};
    for (int round = 0; round < 256 && statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail > 0; ++round) {
        const std::string filler = folder + "/filler-" + std::to_string(round);
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        off_t want = static_cast<off_t>(fs.f_bavail * fs.f_frsize);
        while (want > 0 && fallocate(fd, 0, 0, want) != 0) want = want > off_t(fs.f_frsize) ? want / 2 : 0;
        fsync(fd);
        close(fd);
    }
}

TEST(VolumeIteratorMountTest, YieldsTheVolumesThatCanBeProtected) {
    if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    TempHome home;
    TempDir dir;
    const std::string trashName = ".Trash-" + std::to_string(getuid());
    const std::string volume = dir / "volume", readOnly = dir / "read-only", full = dir / "full",
                      homeVolume = dir / "home", memory = dir / "memory", bind = dir / "bind",
                      again = dir / "again";

    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(dir / "volume.img", volume);
        MakeDirs(volume + "/sub");
        MountExt4(dir / "read-only.img", readOnly, "ro");
        MountExt4(dir / "full.img", full);
        Fill(full);
        MountExt4(dir / "home.img", homeVolume);
        MakeDirs(homeVolume + "/user");
        setenv("HOME", (homeVolume + "/user").c_str(), 1);
        MakeDirs(memory);
        RunOrThrow({"mount", "-t", "tmpfs", "tmpfs", memory});
        MakeDirs(bind);
        RunOrThrow({"mount", "--bind", volume + "/sub", bind});
        MakeDirs(again);
        RunOrThrow({"mount", "--bind", volume, again});

        Report r;
        struct statvfs fs {};
        statvfs(full.c_str(), &fs);
        r["full free blocks"] = std::to_string(fs.f_bavail);
        std::map<std::string, FSVolumeRefNum> volumes = Walk();
        std::string listed;
        for (const auto &[path, refNum] : volumes) listed += path + "\n";
        r["listed"] = listed;
        r["refnum"] = std::to_string(volumes[volume]);
        r["trash"] = std::to_string(Exists(volume + "/" + trashName + "/files"));
        r["refnum again"] = std::to_string(Walk()[volume]);

        RunOrThrow({"umount", again});
        RunOrThrow({"umount", volume});
        r["listed when unmounted"] = std::to_string(Walk().contains(volume));
        RunOrThrow({"mount", "-o", "loop", dir / "volume.img", volume});
        r["refnum remounted"] = std::to_string(Walk()[volume]);
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    ASSERT_EQ(report.at("full free blocks"), "0");

    const std::set<std::string> listed = Lines(report.at("listed"));
    EXPECT_TRUE(listed.contains(volume)) << report.at("listed");
    for (const std::string &path : {std::string("/"), readOnly, full, homeVolume, memory, bind, again})
        EXPECT_FALSE(listed.contains(path)) << path << " in\n" << report.at("listed");

    const int refNum = std::stoi(report.at("refnum"));
    EXPECT_LT(refNum, 0);
    EXPECT_GE(refNum, -32768);
    EXPECT_EQ(report.at("trash"), "1");
    EXPECT_EQ(std::stoi(report.at("refnum again")), refNum);
    EXPECT_EQ(report.at("listed when unmounted"), "0");
    const int remounted = std::stoi(report.at("refnum remounted"));
    EXPECT_LT(remounted, 0);
    EXPECT_NE(remounted, refNum);
}

}  // namespace

// A btrfs file system as distributions lay it out: subvolumes mounted on their own by name, by
// number and as the default subvolume, beside its top level. Each is a volume with its own Trash
// at its own top; a bind mount of a folder inside one, a second mount of one, and the subvolume
// holding the home folder are not volumes. Another user finds the subvolume that lets it make
// its Trash there.
TEST(VolumeIteratorMountTest, BtrfsSubvolumesMountedOnTheirOwnAreVolumes) {
    if (const std::string why = WhyNoBtrfs(); !why.empty()) GTEST_SKIP() << why;
    TempHome home;
    TempDir dir;
    const std::string trashName = ".Trash-" + std::to_string(getuid());
    const std::string top = dir / "top", byName = dir / "by name", byNumber = dir / "by number",
                      byDefault = dir / "by default", bind = dir / "bind", again = dir / "again",
                      homeVolume = dir / "home";

    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        const std::string device = MountBtrfs(dir / "btrfs.img", top, {"@a", "my data", "@b", "@home"});
        MakeDirs(top + "/@a/sub");
        RunOrThrow({"btrfs", "-q", "subvolume", "set-default", top + "/@b"});
        const CommandResult id = testsupport::Run({"btrfs", "inspect-internal", "rootid", top + "/my data"});
        for (const std::string &folder : {byName, byNumber, byDefault, bind, again, homeVolume}) MakeDirs(folder);
        RunOrThrow({"mount", "-o", "subvol=@a", device, byName});
        RunOrThrow({"mount", "-o", "subvolid=" + id.output.substr(0, id.output.find('\n')), device, byNumber});
        RunOrThrow({"mount", device, byDefault});
        RunOrThrow({"mount", "--bind", byName + "/sub", bind});
        RunOrThrow({"mount", "-o", "subvol=@a", device, again});
        RunOrThrow({"mount", "-o", "subvol=@home", device, homeVolume});
        MakeDirs(homeVolume + "/user");
        setenv("HOME", (homeVolume + "/user").c_str(), 1);

        Report r;
        std::string listed;
        for (const auto &[path, refNum] : Walk()) listed += path + "\n";
        r["listed"] = listed;
        for (const std::string &volume : {top, byName, byNumber, byDefault})
            r["trash of " + volume] = std::to_string(Exists(volume + "/" + trashName + "/files"));
        r["trash of the top in @a"] = std::to_string(Exists(top + "/@a/" + trashName));

        constexpr unsigned kNobody = 65534;
        RunOrThrow({"chmod", "0755", dir.Path()});
        RunOrThrow({"chmod", "01777", byNumber});
        BecomeUser(kNobody, kNobody);
        std::string listedForUser;
        for (const auto &[path, refNum] : Walk()) listedForUser += path + "\n";
        r["listed for another user"] = listedForUser;
        r["trash of another user"] = std::to_string(Exists(byNumber + "/.Trash-" + std::to_string(kNobody) + "/files"));
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::set<std::string> listed = Lines(report.at("listed"));
    for (const std::string &volume : {top, byName, byNumber, byDefault}) {
        EXPECT_TRUE(listed.contains(volume)) << volume << " not in\n" << report.at("listed");
        EXPECT_EQ(report.at("trash of " + volume), "1") << volume;
    }
    for (const std::string &path : {bind, again, homeVolume})
        EXPECT_FALSE(listed.contains(path)) << path << " in\n" << report.at("listed");
    EXPECT_EQ(report.at("trash of the top in @a"), "1") << "the subvolume's own, seen from the top level";
    EXPECT_EQ(Lines(report.at("listed for another user")).count(byNumber), 1u) << report.at("listed for another user");
    EXPECT_EQ(report.at("trash of another user"), "1");
}

// An exFAT stick served through FUSE whose server stops answering, beside an ext4 volume: the
// walks go on without it (for another user too), each asking it at most once at a time (one
// thread waits on it, however many walks there were), tell it left out, with a question whose
// answer can be waited for, and list it again once it answers.
TEST(VolumeIteratorMountTest, AVolumeThatDoesNotAnswerIsLeftOutUntilItAnswers) {
    if (const std::string why = WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    TempHome home;
    TempDir dir;
    const std::string volume = dir / "volume", stick = dir / "stick";

    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(dir / "volume.img", volume);
        FuseVolume exFat(FuseKind::ExFat, dir / "stick.img", stick);
        const auto listed = [&] {
            const std::map<std::string, FSVolumeRefNum> volumes = Walk();
            return std::to_string(volumes.contains(volume)) + std::to_string(volumes.contains(stick));
        };
        Report r;
        r["answering"] = listed();
        exFat.Hang();
        RunOrThrow({"chmod", "0755", dir.Path()});
        RunOrThrow({"chmod", "01777", volume});
        r["hung, for another user"] = RunInChild([&] {
            constexpr unsigned kNobody = 65534;
            BecomeUser(kNobody, kNobody);
            return Report{{"listed", listed()}};
        })["listed"];
        r["hung"] = listed();
        r["hung, walked again"] = listed() + listed();
        VolumeIterator walk;
        while (walk.Next()) continue;
        r["left out"] = std::to_string(walk.LeftOut().size());
        const auto called = std::make_shared<std::atomic<int>>(0);
        for (const auto &[refNum, question] : walk.LeftOut()) question.WhenAnswered([called] { ++*called; });
        r["called while hung"] = std::to_string(called->load());
        r["threads waiting"] = std::to_string(ThreadsWaitingOnFuse(getpid()));
        exFat.Answer();
        WaitUntil([&] { return called->load() > 0; });
        r["called once it answers"] = std::to_string(called->load());
        // The question asked while it hung is still the one a walk meets until its worker, no
        // longer waiting on the stick, has finished asking.
        std::string again;
        WaitUntil([&] { return (again = listed()) == "11"; });
        r["answering again"] = again;
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("answering"), "11");
    EXPECT_EQ(report.at("hung"), "10");
    EXPECT_EQ(report.at("hung, walked again"), "1010");
    EXPECT_EQ(report.at("left out"), "1");
    EXPECT_EQ(report.at("called while hung"), "0");
    EXPECT_EQ(report.at("called once it answers"), "1");
    EXPECT_EQ(report.at("threads waiting"), "1");
    EXPECT_EQ(report.at("hung, for another user"), "10");
    EXPECT_EQ(report.at("answering again"), "11");
}
