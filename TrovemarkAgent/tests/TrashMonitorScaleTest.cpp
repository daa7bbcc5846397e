// Checks at scale: a few hundred entries meet the same fates as a single one (kept, moved to
// "Deleted", dropped when put back, expired), whether the check knows their records from an
// earlier check or from a monitor's start; and what the monitor keeps of each entry stays small.
#include "AgentClock.h"
#include "AgentTestSupport.h"
#include "EntryId.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

using namespace agenttest;

namespace {

enum class Fate { Stays, Emptied, PutBack, MovedWithin };

struct FateCase {
    Fate fate;
    bool large;   // larger than the large size: kept for the large keep time once emptied
    bool folder;  // a folder with a file inside, rather than a file
};

// Every fate for files and folders, small and large; the fixture cycles through the table.
constexpr FateCase kFates[] = {
    {Fate::Stays, false, false},   {Fate::Emptied, false, false},     {Fate::PutBack, false, false},
    {Fate::MovedWithin, false, false}, {Fate::Emptied, true, false},  {Fate::Stays, false, true},
    {Fate::Emptied, false, true},  {Fate::PutBack, false, true},      {Fate::Emptied, true, true},
    {Fate::MovedWithin, false, true},
};

constexpr double kLargeSize = 100;
constexpr double kLargeSeconds = 3600;
constexpr double kDefaultSeconds = 3 * 3600;

class Scale : public ::testing::Test {
protected:
    void TearDown() override { AgentClock::SetOffsetForTesting(0); }

    static std::string NameOf(size_t i) { return "item " + std::to_string(i); }
    static const FateCase &CaseOf(size_t i) { return kFates[i % std::size(kFates)]; }

    // Moves work/<name> into the Trash as the freedesktop Trash does: the item under files/
    // and its .trashinfo under info/, which names where it came from.
    void Trash(const std::string &name) {
        const std::string trash = home.Home() + "/.local/share/Trash";
        MakeDirs(trash + "/info");
        MakeDirs(home.TrashFiles());
        WriteFile(trash + "/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + home.Work(name) + "\nDeletionDate=2026-12-13T01:00:00\n");
        ASSERT_EQ(rename(home.Work(name).c_str(), (home.TrashFiles() + "/" + name).c_str()), 0) << name;
    }
    void MakeItem(size_t i) {
        const FateCase &c = CaseOf(i);
        const std::string contents(c.large ? 2 * kLargeSize : kLargeSize / 2, 'x');
        if (c.folder) {
            MakeDirs(home.Work(NameOf(i)));
            WriteFile(home.Work(NameOf(i)) + "/inside", contents);
        } else {
            WriteFile(home.Work(NameOf(i)), contents);
        }
        Trash(NameOf(i));
    }
    // Gives the item its fate in the Trash.
    void Apply(size_t i) {
        const std::string name = NameOf(i);
        const std::string inTrash = home.TrashFiles() + "/" + name;
        switch (CaseOf(i).fate) {
        case Fate::Stays:
            break;
        case Fate::Emptied:
            RunOk({"rm", "-rf", inTrash, home.Home() + "/.local/share/Trash/info/" + name + ".trashinfo"});
            break;
        case Fate::PutBack:
            ASSERT_EQ(rename(inTrash.c_str(), home.Work(name).c_str()), 0);
            RunOk({"rm", home.Home() + "/.local/share/Trash/info/" + name + ".trashinfo"});
            break;
        case Fate::MovedWithin:
            MakeDirs(home.TrashFiles() + "/moved within");
            ASSERT_EQ(rename(inTrash.c_str(), (home.TrashFiles() + "/moved within/" + name).c_str()), 0);
            break;
        }
    }
    // Where each item that was given its fate must have its one entry now.
    void ExpectFates(size_t count, const std::vector<bool> &applied) {
        const std::map<std::string, int> trashed = RecordedNames(home.Trashed());
        const std::map<std::string, int> deleted = RecordedNames(home.Deleted());
        for (size_t i = 0; i < count; ++i) {
            const Fate fate = applied[i] ? CaseOf(i).fate : Fate::Stays;
            const auto countIn = [&](const std::map<std::string, int> &names) {
                const auto found = names.find(NameOf(i));
                return found == names.end() ? 0 : found->second;
            };
            EXPECT_EQ(countIn(trashed), fate == Fate::Stays || fate == Fate::MovedWithin ? 1 : 0) << NameOf(i);
            EXPECT_EQ(countIn(deleted), fate == Fate::Emptied ? 1 : 0) << NameOf(i);
        }
    }

    AgentHome home;
};

// The first half of the fates is decided with the records kept from an earlier check, the
// second half with those read when a new monitor started; then the emptied ones expire, the
// large ones first.
TEST_F(Scale, AFewHundredEntriesMeetTheirFates) {
    constexpr size_t kCount = 300;
    home.WriteSettings({.largeSize = kLargeSize, .largeSeconds = kLargeSeconds, .defaultSeconds = kDefaultSeconds});
    auto monitor = home.StartMonitor();
    MakeDirs(home.Work());
    for (size_t i = 0; i < kCount; ++i) MakeItem(i);
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()).size() == kCount; }, std::chrono::seconds(300)));
    ASSERT_TRUE(RunTrashedPass(*monitor, home));

    std::vector<bool> applied(kCount, false);
    const auto decide = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) Apply(i);
        std::fill(applied.begin() + first, applied.begin() + end, true);
        ASSERT_TRUE(RunTrashedPass(*monitor, home));
        ExpectFates(kCount, applied);
    };
    decide(0, kCount / 2);
    monitor.reset();
    monitor = home.StartMonitor();
    decide(kCount / 2, kCount);

    const auto emptied = [&](bool large) {
        size_t count = 0;
        for (size_t i = 0; i < kCount; ++i) count += CaseOf(i).fate == Fate::Emptied && (!large || CaseOf(i).large);
        return count;
    };
    ASSERT_EQ(Entries(home.Deleted()).size(), emptied(false));
    AgentClock::SetOffsetForTesting(kLargeSeconds + 60);
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_EQ(Entries(home.Deleted()).size(), emptied(false) - emptied(true)) << "only the large ones expired";
    AgentClock::SetOffsetForTesting(kDefaultSeconds + 60);
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_TRUE(Entries(home.Deleted()).empty());
}

// The monitor's maps key entries by their folder's name, a UUID as 16 bytes: every name, UUID
// or not, must come back exactly and be told from every other.
TEST(EntryIds, EveryNameComesBackExactlyAndStaysApart) {
    const std::vector<std::string> names = {
        "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",  // as the agent names entries
        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",  // the same UUID in lower case is another folder
        "0F1E2D3C4B5A69788796A5B4C3D2E1F0",      // no hyphens
        "00000000-0000-0000-0000-000000000000",
        "WITNESS-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
        "a folder of another name",
        "",
    };
    for (const std::string &name : names) {
        EXPECT_EQ(EntryId(name).Name(), name);
        EXPECT_EQ(EntryId(name), EntryId(name)) << name;
        const EntryId copy = EntryId(name);
        EXPECT_EQ(EntryId(copy).Name(), name);
        for (const std::string &other : names) {
            if (other == name) continue;
            EXPECT_NE(EntryId(name), EntryId(other)) << name << " / " << other;
        }
    }
}

// The heap in use, in every arena, and blocks of their own.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the monitor keeps of an entry, measured on the heap with the monitor at rest: once
// for entries in "Trashed" (records and known items), once for the same entries emptied into
// "Deleted" (records and emptied items). 512 bytes an entry at most. The Trash is rescanned
// only after a change, so that no walk of it is under way while the heap is measured.
TEST_F(Scale, AnEntryCostsTheMonitorLittleMemory) {
    constexpr size_t kCount = 500;
    constexpr size_t kBytesPerEntry = 512;
    home.WriteSettings();
    MakeDirs(home.Work());
    for (size_t i = 0; i < kCount; ++i) {
        WriteFile(home.Work("document number " + std::to_string(i) + ".txt"), "text");
        Trash("document number " + std::to_string(i) + ".txt");
    }
    const auto perEntry = [before = HeapInUse()] {
        return (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / kCount;
    };
    auto monitor = home.StartMonitor(nullptr, {.wait = 20ms, .idleWaits = 100000});
    ASSERT_TRUE(WaitUntil([&] { return Entries(home.Trashed()).size() == kCount; }, std::chrono::seconds(300)));
    ASSERT_TRUE(RunTrashedPass(*monitor, home));
    const double trashed = perEntry();
    EXPECT_LE(trashed, kBytesPerEntry) << "bytes an entry in Trashed";

    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Entries(home.Deleted()).size() == kCount; }, std::chrono::seconds(300)));
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    const double deleted = perEntry();
    EXPECT_LE(deleted, kBytesPerEntry) << "bytes an entry in Deleted";
    RecordProperty("bytes_per_trashed_entry", static_cast<int>(trashed));
    RecordProperty("bytes_per_deleted_entry", static_cast<int>(deleted));
}

}  // namespace
