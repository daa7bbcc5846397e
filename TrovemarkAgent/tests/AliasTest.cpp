// The Alias Manager stand-in as the agent relies on it: handles, making an alias, and where
// resolving finds the item (recorded place, within the Trash, original place) or not at all.
#include "ChildProcess.h"
#include "TestSupport.h"

#include <CoreServices/CoreServices.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

FSRef RefOf(const std::string &path) {
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
    return ref;
}

std::string AliasOf(const std::string &path) {
    const FSRef ref = RefOf(path);
    AliasHandle alias = nullptr;
    EXPECT_EQ(FSNewAlias(nullptr, &ref, &alias), noErr);
    if (!alias) return {};
    Handle h = reinterpret_cast<Handle>(alias);
    std::string bytes(*h, static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return bytes;
}

// Resolves alias bytes, from the file at `from` when one is given: the path found, or the error
// as text.
std::string Resolve(const std::string &bytes, Boolean *changed = nullptr, const std::string &from = {}) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    FSRef found{};
    const FSRef fromRef = from.empty() ? FSRef{} : RefOf(from);
    const OSErr status = FSResolveAliasWithMountFlags(from.empty() ? nullptr : &fromRef, reinterpret_cast<AliasHandle>(h),
                                                      &found, changed, kResolveAliasFileNoUI);
    DisposeHandle(h);
    return status == noErr ? std::string(found.path) : "error " + std::to_string(status);
}

TEST(Handles, HoldTheirSize) {
    for (const Size size : {Size{0}, Size{1}, Size{4096}}) {
        Handle h = NewHandle(size);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(*h, nullptr);
        EXPECT_EQ(GetHandleSize(h), size);
        DisposeHandle(h);
    }
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    DisposeHandle(nullptr);
}

TEST(Alias, RefusesAReferenceThatNoLongerNamesItsObject) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    const FSRef ref = RefOf(dir / "a");
    rename((dir / "a").c_str(), (dir / "moved").c_str());
    WriteFile(dir / "a", "a new file, another inode");
    AliasHandle alias = nullptr;
    EXPECT_EQ(FSNewAlias(nullptr, &ref, &alias), fnfErr);
    EXPECT_EQ(alias, nullptr);
    EXPECT_EQ(FSNewAlias(nullptr, nullptr, &alias), paramErr);
}

TEST(Alias, ResolvesAtItsPlaceAndTellsWhetherItMoved) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    const std::string alias = AliasOf(dir / "a");
    Boolean changed = true;
    EXPECT_EQ(Resolve(alias, &changed), dir / "a");
    EXPECT_FALSE(changed);

    // Outside a Trash the alias knows no other place.
    rename((dir / "a").c_str(), (dir / "b").c_str());
    EXPECT_EQ(Resolve(alias), "error " + std::to_string(fnfErr));
}

TEST(Alias, DamagedBytesNeverResolve) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    const std::string alias = AliasOf(dir / "a");
    for (size_t length = 0; length < alias.size(); ++length)
        EXPECT_EQ(Resolve(alias.substr(0, length)), "error " + std::to_string(paramErr)) << length;
    std::string wrongMagic = alias;
    wrongMagic[0] ^= 1;
    EXPECT_EQ(Resolve(wrongMagic), "error " + std::to_string(paramErr));
    std::string outOfRange = alias;
    outOfRange.back() = '\x7f';  // the modification time's nanoseconds out of range: caught
    EXPECT_EQ(Resolve(outOfRange), "error " + std::to_string(paramErr));
}

// Records written before aliases named the file system hold the first version, without that
// name: they still resolve, by device number. Those written before aliases held the size and
// modification time at their end (the second version) resolve as they did.
TEST(Alias, AliasesOfEarlierVersionsStillResolve) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    const std::string alias = AliasOf(dir / "a");
    // magic, version, device, inode, kind, birth seconds and nanoseconds, then the texts, then
    // size, modification seconds and nanoseconds
    constexpr size_t kVersionAt = 4, kTextsAt = 4 + 4 + 8 + 8 + 4 + 8 + 4, kContentsSize = 8 + 8 + 4;
    const auto withVersion = [&](std::string bytes, UInt32 version) {
        std::memcpy(bytes.data() + kVersionAt, &version, sizeof version);
        return bytes;
    };
    const std::string second = withVersion(alias.substr(0, alias.size() - kContentsSize), 2);
    UInt32 nameLength = 0;
    std::memcpy(&nameLength, alias.data() + kTextsAt, sizeof nameLength);
    const std::string first =
        withVersion(second.substr(0, kTextsAt) + second.substr(kTextsAt + sizeof nameLength + nameLength), 1);
    EXPECT_EQ(Resolve(first), dir / "a");
    EXPECT_EQ(Resolve(second), dir / "a");
    EXPECT_EQ(Resolve(alias), dir / "a");
}

// A volume Trash keeps original paths relative to the volume's top folder; both layouts of
// the freedesktop Trash are found without a mounted volume.
struct VolumeTrashCase {
    const char *layout;  // the Trash folder below the top folder
    const char *path;    // Path= of the .trashinfo
    bool resolves;
};

TEST(Alias, APutBackItemIsFoundAtTheOriginalPlaceOfAVolumeTrash) {
    const VolumeTrashCase cases[] = {
        {".Trash-1000", "sub%20dir/%C3%A4", true},
        {".Trash/1000", "sub%20dir/%C3%A4", true},
        {".Trash-1000", "%2Fnot-there", false},
        {".Trash-1000", "sub%20dir/%zz", false},  // not percent-encoding: no original place
    };
    for (const VolumeTrashCase &c : cases) {
        TempDir top;
        const std::string trash = top / c.layout;
        MakeDirs(trash + "/files");
        MakeDirs(trash + "/info");
        MakeDirs(top / "sub dir");
        WriteFile(trash + "/files/ä", "x");
        WriteFile(trash + "/info/ä.trashinfo",
                  std::string("[Trash Info]\nPath=") + c.path + "\nDeletionDate=2024-01-01T00:00:00\n");
        const std::string alias = AliasOf(trash + "/files/ä");
        ASSERT_EQ(rename((trash + "/files/ä").c_str(), (top / "sub dir/ä").c_str()), 0);
        Boolean changed = false;
        EXPECT_EQ(Resolve(alias, &changed), c.resolves ? top / "sub dir/ä" : "error " + std::to_string(fnfErr))
            << c.layout << " " << c.path;
        EXPECT_EQ(changed, c.resolves) << c.layout << " " << c.path;
    }
}

// Path= as other clients may write it: relative to $XDG_DATA_HOME in the home Trash, blanks
// around "=", comments; a relative path that climbs out of its folder is no original place.
TEST(Alias, APutBackItemIsFoundWherePathSaysAsOtherClientsWriteIt) {
    struct Case {
        std::string info;
        bool resolves;
    };
    TempDir data;  // $XDG_DATA_HOME, holding the home Trash
    const Case cases[] = {
        {"[Trash Info]\nPath=sub%20dir/%C3%A4\n", true},
        {"[Trash Info]\n# written by hand\nPath = sub%20dir/%C3%A4\n", true},
        {"[Trash Info]\nPath\t=\t" + data / "sub%20dir/%C3%A4" + "\n", true},
        {"[Trash Info]\nPath=sub%20dir/../sub%20dir/%C3%A4\n", false},
        {"[Trash Info]\nPaths=sub%20dir/%C3%A4\n", false},
        {"[Other]\nPath=sub%20dir/%C3%A4\n", false},
    };
    for (const Case &c : cases) {
        MakeDirs(data / "Trash/files");
        MakeDirs(data / "Trash/info");
        MakeDirs(data / "sub dir");
        WriteFile(data / "Trash/files/ä", "x");
        WriteFile(data / "Trash/info/ä.trashinfo", c.info);
        const std::string alias = AliasOf(data / "Trash/files/ä");
        ASSERT_EQ(rename((data / "Trash/files/ä").c_str(), (data / "sub dir/ä").c_str()), 0);
        EXPECT_EQ(Resolve(alias), c.resolves ? data / "sub dir/ä" : "error " + std::to_string(fnfErr)) << c.info;
        unlink((data / "sub dir/ä").c_str());
    }
}

// The original place as the recovery hands it back to the Trash: absolute, whatever form
// Path= had, and for an item of a volume's Trash also below the volume's top folder, which
// holds wherever the volume is mounted later; nothing for an item that had no .trashinfo, an
// error for damaged bytes.
TEST(Alias, TellsTheOriginalPlaceItRecorded) {
    const auto originalOf = [](const std::string &bytes, OSErr (*copy)(AliasHandle, char **)) {
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        char *path = nullptr;
        const OSErr status = copy(reinterpret_cast<AliasHandle>(h), &path);
        DisposeHandle(h);
        const std::string answer = status == noErr ? std::string(path) : "error " + std::to_string(status);
        free(path);
        return answer;
    };
    TempDir top;
    const std::string none = "error " + std::to_string(fnfErr);
    const struct {
        std::string trash;     // the Trash folder holding the item
        std::string info;      // its .trashinfo; none when empty
        std::string path;      // the original place
        std::string inVolume;  // the same below the volume's top folder
    } cases[] = {
        {top / ".Trash-1000", "[Trash Info]\nPath=sub%20dir/a\n", top / "sub dir/a", "sub dir/a"},
        {top / ".Trash-1000", "[Trash Info]\nPath=" + (top / "b") + "\n", top / "b", "b"},
        {top / ".Trash-1000", "[Trash Info]\nPath=" + top.Path() + "//g\n", top.Path() + "//g", "g"},
        {top / ".Trash/1000", "[Trash Info]\nPath=c\n", top / "c", "c"},
        {top / ".Trash-1000", "[Trash Info]\nPath=/elsewhere/d\n", "/elsewhere/d", none},
        {top / ".Trash-1000", "[Trash Info]\nPath=" + (top / "../e") + "\n", top / "../e", none},
        {top / ".Trash-1000", "", none, none},
        {top / "home/Trash", "[Trash Info]\nPath=" + (top / "f") + "\n", top / "f", none},
    };
    for (const auto &c : cases) {
        MakeDirs(c.trash + "/files");
        MakeDirs(c.trash + "/info");
        WriteFile(c.trash + "/files/item", "x");
        if (!c.info.empty()) WriteFile(c.trash + "/info/item.trashinfo", c.info);
        const std::string alias = AliasOf(c.trash + "/files/item");
        EXPECT_EQ(originalOf(alias, TMAliasCopyOriginalPath), c.path) << c.trash << ": " << c.info;
        EXPECT_EQ(originalOf(alias, TMAliasCopyOriginalPathInVolume), c.inVolume) << c.trash << ": " << c.info;
        unlink((c.trash + "/files/item").c_str());
        unlink((c.trash + "/info/item.trashinfo").c_str());
    }
    for (const auto copy : {TMAliasCopyOriginalPath, TMAliasCopyOriginalPathInVolume}) {
        EXPECT_EQ(originalOf("TMAL", copy), "error " + std::to_string(paramErr));
        EXPECT_EQ(copy(nullptr, nullptr), paramErr);
    }
}

TEST(Alias, AnItemMovedDeeperIntoItsTrashIsFoundThere) {
    TempDir home;
    MakeDirs(home / "Trash/files/box/inner");
    MakeDirs(home / "Trash/info");
    WriteFile(home / "Trash/files/a", "x");
    const std::string alias = AliasOf(home / "Trash/files/a");
    ASSERT_EQ(rename((home / "Trash/files/a").c_str(), (home / "Trash/files/box/inner/a").c_str()), 0);
    EXPECT_EQ(Resolve(alias), home / "Trash/files/box/inner/a");
}

// The preserved copy's hard link keeps the inode alive, but never where the alias looks.
TEST(Alias, AnEmptiedItemDoesNotResolveThoughItsDataLivesOn) {
    TempDir home;
    MakeDirs(home / "Trash/files");
    MakeDirs(home / "Trash/info");
    MakeDirs(home / "Items");
    WriteFile(home / "Trash/files/a", "x");
    WriteFile(home / "Trash/info/a.trashinfo", "[Trash Info]\nPath=" + (home / "work/a") + "\n");
    const std::string alias = AliasOf(home / "Trash/files/a");
    ASSERT_EQ(link((home / "Trash/files/a").c_str(), (home / "Items/a").c_str()), 0);
    unlink((home / "Trash/files/a").c_str());
    unlink((home / "Trash/info/a.trashinfo").c_str());
    EXPECT_EQ(Resolve(alias), "error " + std::to_string(fnfErr));
}

// exFAT hands out inode numbers anew at every mount: an item is known there by its place,
// kind and contents. Mounted again through another device at another place, what stayed in
// the Trash and what was put back are found; an item of the same name with other contents is
// not the one the alias recorded. A copy of the stick mounted beside it holds the same items:
// each volume's aliases find their items on that volume alone, the one they are resolved from.
TEST(Alias, OnExFatAnItemIsKnownByItsPlaceAndContentsAcrossMounts) {
    if (const std::string why = testsupport::WhyNoFuseMounts(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const testsupport::Report report = testsupport::RunInChild([&] {
        testsupport::EnterPrivateMountNamespace();
        const std::string image = dir / "stick.img";
        testsupport::RunOrThrow({"truncate", "-s", "16M", image});
        testsupport::RunOrThrow({"mkfs.exfat", image});
        const testsupport::LoopDevice devices[2] = {testsupport::LoopDevice(image), testsupport::LoopDevice(image)};
        const std::string tops[2] = {dir / "STICK", dir / "STICK1"};
        const std::string trash = "/.Trash-" + std::to_string(getuid());
        MakeDirs(tops[0]);
        MakeDirs(tops[1]);
        testsupport::MountThroughFuse({"mount.exfat-fuse", devices[0], tops[0]});
        MakeDirs(tops[0] + trash + "/files");
        MakeDirs(tops[0] + trash + "/info");
        MakeDirs(tops[0] + "/work");
        std::map<std::string, std::string> aliases;
        for (const char *name : {"file", "folder", "replaced", "put back"}) {
            const std::string item = tops[0] + trash + "/files/" + name;
            if (std::string(name) == "folder")
                MakeDirs(item);
            else
                WriteFile(item, name);
            WriteFile(tops[0] + trash + "/info/" + name + ".trashinfo",
                      "[Trash Info]\nPath=work/" + std::string(name) + "\nDeletionDate=2024-01-01T00:00:00\n");
            aliases[name] = AliasOf(item);
        }
        WriteFile(tops[0] + trash + "/files/folder/added later", "moves the folder's times");
        unlink((tops[0] + trash + "/files/replaced").c_str());
        WriteFile(tops[0] + trash + "/files/replaced", "another item of that name");
        rename((tops[0] + trash + "/files/put back").c_str(), (tops[0] + "/work/put back").c_str());
        testsupport::RunOrThrow({"umount", tops[0]});
        testsupport::RunOrThrow({"cp", image, dir / "copy.img"});
        const std::string copy = dir / "COPY";
        MakeDirs(copy);
        testsupport::MountThroughFuse({"mount.exfat-fuse", devices[1], tops[1]});
        const testsupport::LoopDevice copyDevice(dir / "copy.img");
        testsupport::MountThroughFuse({"mount.exfat-fuse", copyDevice, copy});
        testsupport::Report r;
        for (const auto &[name, alias] : aliases) r[name] = Resolve(alias, nullptr, tops[1] + "/work");
        // Emptied from the stick, kept in its copy.
        unlink((tops[1] + trash + "/files/file").c_str());
        r["file emptied"] = Resolve(aliases["file"], nullptr, tops[1] + "/work");
        r["file in the copy"] = Resolve(aliases["file"], nullptr, copy + "/work");
        r["folder from nowhere"] = Resolve(aliases["folder"]);
        for (const std::string &top : {tops[1], copy}) testsupport::Run({"umount", top});
        return r;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    const std::string trash = dir / ("STICK1/.Trash-" + std::to_string(getuid()));
    EXPECT_EQ(report.at("file"), trash + "/files/file");
    EXPECT_EQ(report.at("folder"), trash + "/files/folder");
    EXPECT_EQ(report.at("replaced"), "error " + std::to_string(fnfErr));
    EXPECT_EQ(report.at("put back"), dir / "STICK1/work/put back");
    EXPECT_EQ(report.at("file emptied"), "error " + std::to_string(fnfErr));
    EXPECT_EQ(report.at("file in the copy"), dir / ("COPY/.Trash-" + std::to_string(getuid())) + "/files/file");
    // From nowhere, only where it was: that place is gone.
    EXPECT_EQ(report.at("folder from nowhere"), "error " + std::to_string(fnfErr));
}

}  // namespace
