// The catalogue over the home folder and real loop-mounted volumes, in a private mount
// namespace of a forked child: home items first, then each volume's in the iterator's order;
// a volume with a broken items folder hides nothing of the others.
#include "model/DeletedSearch.h"
#include "model/VolumeIterator.h"

#include "ChildProcess.h"
#include "DeletedEntries.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

using namespace testsupport;
using deletedentries::Now;
using deletedentries::WriteEntry;

namespace {

std::string Uid() { return std::to_string(getuid()); }

// One line per item found: name, location path, location name, volume ID.
std::string Found() {
    model::DeletedSearch search;
    search.Start();
    if (!WaitUntil([&] { return search.Completed(); })) return "not completed";
    std::string lines;
    for (int32_t i = 0; i < search.Count(); ++i) {
        const auto &item = search.Item(i);
        lines += item->Name().toStdString() + "|" + item->Location()->POSIXPath().toStdString() + "|" +
                 item->Location()->Name().toStdString() + "|" + std::to_string(item->Location()->VolumeID()) + "\n";
    }
    return lines;
}

std::string VolumeIDOf(const std::string &path) {
    model::VolumeIterator volumes;
    while (volumes.Retrieve())
        if (volumes.VolumePath().toStdString() == path) return std::to_string(volumes.VolumeRefNum());
    return "none";
}

std::string WalkedPaths() {
    std::string paths;
    model::VolumeIterator volumes;
    while (volumes.Retrieve()) paths += volumes.VolumePath().toStdString() + "\n";
    return paths;
}

class CatalogueVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNoLoopMounts(); !why.empty()) GTEST_SKIP() << why;
    }
    std::string HomeDeleted() const { return myHome.Home() + "/.TrovemarkItems/Deleted"; }

    TempHome myHome;
    TempDir myDir;
};

}  // namespace

TEST_F(CatalogueVolumeTest, HomeThenEveryVolume) {
    WriteEntry(HomeDeleted(), {"home.txt", 1, 1, Now(), false, true});
    const std::string broken = myDir / "broken";
    const std::string good = myDir / "good";
    const Report report = RunInChild([&] {
        EnterPrivateMountNamespace();
        MountExt4(myDir / "broken.img", broken);
        MountExt4(myDir / "good.img", good);
        // A volume whose "Deleted" is a file, then one with entries good and bad.
        MakeDirs(broken + "/.Trovemark/" + Uid());
        WriteFile(broken + "/.Trovemark/" + Uid() + "/Deleted", "not a folder");
        const std::string deleted = good + "/.Trovemark/" + Uid() + "/Deleted";
        WriteEntry(deleted, {"volume.txt", 2048, 42, Now(), false, true});
        WriteEntry(deleted, {"..", 1, 43, Now(), false, false});
        WriteEntry(deleted, {"no date", 1, 44, 0, false, true});
        Report found{{"all", Found()}, {"good id", VolumeIDOf(good)}, {"paths", WalkedPaths()}};
        // Without the home items folder every volume is still searched.
        RunOrThrow({"rm", "-rf", myHome.Home() + "/.TrovemarkItems"});
        found["without home"] = Found();
        // Two iterators on two threads each get their own volume paths.
        std::string first, second;
        std::thread a([&] {
            for (int i = 0; i < 20; ++i) first += WalkedPaths();
        });
        std::thread b([&] {
            for (int i = 0; i < 20; ++i) second += WalkedPaths();
        });
        a.join();
        b.join();
        found["threads agree"] = first == second ? "yes" : "no";
        return found;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    char *real = realpath(myHome.Home().c_str(), nullptr);
    const std::string home = real;
    free(real);
    const std::string homeLine = "home.txt|" + home + "|";
    const std::string volumeLine = "volume.txt|" + good + "|good|" + report.at("good id") + "\n";
    const std::string &all = report.at("all");
    ASSERT_EQ(all.find(homeLine), 0u) << all;  // home first
    EXPECT_EQ(all.substr(all.find('\n') + 1), volumeLine) << all;
    EXPECT_NE(report.at("good id"), "none");
    EXPECT_LT(std::stoi(report.at("good id")), 0);
    EXPECT_NE(report.at("paths").find(broken + "\n" + good + "\n"), std::string::npos) << report.at("paths");
    EXPECT_EQ(report.at("without home"), volumeLine);
    EXPECT_EQ(report.at("threads agree"), "yes");
}
