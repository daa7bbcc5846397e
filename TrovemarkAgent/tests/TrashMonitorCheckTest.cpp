// Checks: emptied items move to "Deleted" with a time stamp, put-back items lose their copy,
// and "Deleted" entries expire when their keep time is up.
#include "AgentClock.h"
#include "AgentTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace agenttest;

namespace {

class Check : public ::testing::Test {
protected:
    void Start(const SettingsFile &settings = {}) {
        home.WriteSettings(settings);
        monitor = home.StartMonitor();
    }
    // Trashes the items of work/ with trash-put and waits until each has its entry.
    void TrashAndWait(const std::vector<std::string> &names) {
        std::map<std::string, int> expected = RecordedNames(home.Trashed());
        for (const std::string &name : names) {
            RunOk({"trash-put", home.Work(name)});
            ++expected[name];
        }
        ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == expected; })) << "not preserved";
    }

    AgentHome home;
    std::unique_ptr<TrashMonitor> monitor;
};

TEST_F(Check, EmptyingTheTrashMovesEveryEntryToDeletedWithItsTime) {
    Start();
    WriteFile(home.Work("a"), "alpha");
    MakeDirs(home.Work("d/inner"));
    testsupport::WriteItem(home.Work("d/inner/x"), "ex");
    TrashAndWait({"a", "d"});
    const std::vector<std::string> entries = Entries(home.Trashed());

    const double before = CFAbsoluteTimeGetCurrent();
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Entries(home.Deleted()) == entries && Entries(home.Trashed()).empty(); }));
    const double after = CFAbsoluteTimeGetCurrent();

    for (const std::string &entry : entries) {
        const auto record = ReadRecord(RecordOf(home.Deleted(), entry));
        ASSERT_TRUE(record);
        EXPECT_TRUE(record->hasTimestamp) << record->name;
        EXPECT_GE(record->timestamp, before);
        EXPECT_LE(record->timestamp, after);
        const std::string copy = home.Deleted(entry) + "/" + record->name;
        if (record->name == "a") {
            EXPECT_EQ(ReadFile(copy), "alpha");
            EXPECT_EQ(Stat(copy).st_nlink, 1u) << "the copy is now the only link";
        } else {
            EXPECT_EQ(ReadFile(copy + "/inner/x"), "ex");
        }
    }
    EXPECT_TRUE(Entries(home.TrashFiles()).empty());
}

// The agent's temporaries lie beside the kept item under its entry's own name, so a file of the
// user's named like one of an older agent's is kept, matched and sent on like any other; a
// copy's temporary left by a mirror cut short (a stick pulled out) never reaches "Deleted".
struct UsersNameCase {
    const char *what;
    const char *item;  // trashed from work/
    const char *file;  // the user's file named like a temporary, in the item
    // What happens while no agent runs; the entry then belongs in "Deleted", the file with it.
    void (*meanwhile)(const AgentHome &home, const std::string &entry);
};

const UsersNameCase kUsersNameCases[] = {
    {"folder_emptied", "album", "album/.trovemark-part-1-1",
     [](const AgentHome &, const std::string &) { RunOk({"trash-empty"}); }},
    // Taken out of the folder in the Trash, then the folder put back: where no birth time vouches
    // for it (records as written on ext4 with 128-byte inodes), it is not the folder kept.
    {"folder_put_back_without_it", "album", "album/.trovemark-part-1-1",
     [](const AgentHome &home, const std::string &) {
         ForgetBirthTimes(home.Trashed());
         ASSERT_EQ(unlink((home.TrashFiles() + "/album/.trovemark-part-1-1").c_str()), 0);
         RunOk({"trash-restore", home.Work("album")}, "0\n");
         ASSERT_TRUE(Exists(home.Work("album/p.jpg")));
     }},
    {"file_emptied_after_its_record_was_lost", ".trovemark-part-1-1", ".trovemark-part-1-1",
     [](const AgentHome &home, const std::string &entry) {
         ASSERT_EQ(unlink(RecordOf(home.Trashed(), entry).c_str()), 0);
         RunOk({"trash-empty"});
     }},
};

class UsersName : public Check, public ::testing::WithParamInterface<UsersNameCase> {};

TEST_P(UsersName, IsKeptInDeletedWithoutTheTemporaryOfACopyCutShort) {
    const UsersNameCase &c = GetParam();
    Start();
    testsupport::WriteItem(home.Work(c.file), "the user's");
    if (std::string(c.item) == "album") testsupport::WriteItem(home.Work("album/p.jpg"), "photo");
    TrashAndWait({c.item});
    const std::string entry = Entries(home.Trashed()).at(0);
    const std::string temporary = home.Trashed(entry) + "/." + entry + ".part-1234-1";
    WriteFile(temporary, "half a co");
    monitor.reset();
    ASSERT_NO_FATAL_FAILURE(c.meanwhile(home, entry));

    monitor = home.StartMonitor();
    ASSERT_TRUE(RunTrashedPass(*monitor, home));
    ASSERT_EQ(Entries(home.Deleted()), std::vector<std::string>{entry});
    EXPECT_EQ(ReadFile(home.Deleted(entry) + "/" + c.file), "the user's");
    EXPECT_FALSE(Exists(home.Deleted(entry) + "/." + entry + ".part-1234-1"));
    const auto record = ReadRecord(RecordOf(home.Deleted(), entry));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, c.item);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersName, ::testing::ValuesIn(kUsersNameCases),
                         [](const auto &info) { return info.param.what; });

TEST_F(Check, RestoringOneItemDeletesOnlyThatItemsCopy) {
    Start();
    WriteFile(home.Work("keep one"), "1");
    WriteFile(home.Work("keep two"), "2");
    MakeDirs(home.Work("restored/inside"));
    WriteFile(home.Work("restored/inside/f"), "f");
    TrashAndWait({"keep one", "keep two", "restored"});

    // trash-restore lists the items from under the path given and asks which one.
    RunOk({"trash-restore", home.Work("restored")}, "0\n");
    ASSERT_TRUE(Exists(home.Work("restored/inside/f")));
    const std::map<std::string, int> left = {{"keep one", 1}, {"keep two", 1}};
    EXPECT_TRUE(
        WaitUntil([&] { return Entries(home.Trashed()).size() == 2 && RecordedNames(home.Trashed()) == left; }));
    EXPECT_TRUE(Entries(home.Deleted()).empty()) << "a put-back item is not a deleted one";
    EXPECT_EQ(Stat(home.Work("restored/inside/f")).st_nlink, 1u);

    // Its folder's node ID left the set: trashed again, it is preserved anew.
    TrashAndWait({"restored"});
}

// An item moved into a folder inside the Trash is still in the Trash: its copy stays.
TEST_F(Check, AnItemMovedWithinTheTrashKeepsItsEntry) {
    Start();
    WriteFile(home.Work("a"), "alpha");
    MakeDirs(home.Work("box"));
    TrashAndWait({"a", "box"});
    ASSERT_EQ(rename((home.TrashFiles() + "/a").c_str(), (home.TrashFiles() + "/box/a").c_str()), 0);
    ASSERT_TRUE(RunTrashedPass(*monitor, home));
    const std::map<std::string, int> both = {{"a", 1}, {"box", 1}};
    EXPECT_EQ(RecordedNames(home.Trashed()), both);
    // Kept by its own entry and, as a new file of the folder, by the folder's (at the scan that
    // follows the check).
    EXPECT_TRUE(WaitUntil([&] { return Stat(home.TrashFiles() + "/box/a").st_nlink == 3u; }))
        << Stat(home.TrashFiles() + "/box/a").st_nlink << " links";
}

// Without its time stamp saved, an emptied entry would never expire: it waits in "Trashed".
TEST_F(Check, AnEmptiedEntryWhoseRecordCannotBeSavedStaysInTrashed) {
    Start();
    WriteFile(home.Work("a"), "alpha");
    TrashAndWait({"a"});
    const std::vector<std::string> entries = Entries(home.Trashed());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(RunTrashedPass(*monitor, home));  // the check now knows the record
    const std::string record = RecordOf(home.Trashed(), entries[0]);
    ASSERT_EQ(remove(record.c_str()), 0);
    testsupport::WriteItem(record + "/in the way", "");  // a folder in the record's place: no save can replace it
    RunOk({"trash-empty"});
    ASSERT_TRUE(RunTrashedPass(*monitor, home));
    EXPECT_EQ(Entries(home.Trashed()), entries);
    EXPECT_EQ(ReadFile(home.Trashed(entries[0]) + "/a"), "alpha");
}

// The entry of each recorded item name in the folder.
std::map<std::string, std::string> EntriesByName(const std::string &folder) {
    std::map<std::string, std::string> entries;
    for (const std::string &entry : Entries(folder))
        if (const auto record = ReadRecord(RecordOf(folder, entry))) entries[record->name] = entry;
    return entries;
}

// What "Deleted" keeps of a file "a" and a folder "d" holding inner/x, by item name.
std::map<std::string, std::string> KeptInDeleted(const AgentHome &home) {
    std::map<std::string, std::string> kept;
    for (const auto &[name, entry] : EntriesByName(home.Deleted()))
        kept[name] = ReadFile(home.Deleted(entry) + "/" + name + (name == "d" ? "/inner/x" : ""));
    return kept;
}

// A record removed or damaged by hand after the check read it: the entry's fate is decided
// from a record written again from what it keeps, never by losing its data.
class LostRecord : public Check, public ::testing::WithParamInterface<bool> {};

TEST_P(LostRecord, AnEmptiedEntryKeepsItsData) {
    Start();
    WriteFile(home.Work("a"), "alpha");
    testsupport::WriteItem(home.Work("d/inner/x"), "ex");
    TrashAndWait({"a", "d"});
    ASSERT_TRUE(RunTrashedPass(*monitor, home));  // the check now knows both records
    for (const std::string &entry : Entries(home.Trashed())) {
        const std::string record = RecordOf(home.Trashed(), entry);
        if (GetParam())
            WriteFile(record, "<?xml damaged");
        else
            ASSERT_EQ(unlink(record.c_str()), 0);
    }
    RunOk({"trash-empty"});
    const std::map<std::string, std::string> kept = {{"a", "alpha"}, {"d", "ex"}};
    EXPECT_TRUE(WaitUntil([&] { return Entries(home.Trashed()).empty() && KeptInDeleted(home) == kept; }));
    for (const auto &[name, entry] : EntriesByName(home.Deleted()))
        EXPECT_TRUE(ReadRecord(RecordOf(home.Deleted(), entry))->hasTimestamp) << name << " would never expire";
    // Nor does a new start or an expiry pass take them for incomplete.
    monitor.reset();
    monitor = home.StartMonitor();
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    EXPECT_EQ(KeptInDeleted(home), kept);
}

INSTANTIATE_TEST_SUITE_P(Records, LostRecord, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Damaged" : "Removed"; });

// At start-up, an entry without a record that can be read was either cut short while it was
// made (the record is written last) or lost its record later. While the Trash still holds that
// very item, the entry keeps it on, with a record again; what the Trash no longer holds is kept,
// though another item of its name is there now.
TEST_F(Check, AtStartUpAnEntryWithoutARecordKeepsItsItemOnce) {
    Start();
    WriteFile(home.Work("a"), "alpha");
    WriteFile(home.Work("b"), "beta");
    WriteFile(home.Work("c"), "gamma");
    testsupport::WriteItem(home.Work("d/inner/x"), "ex");
    TrashAndWait({"a", "b", "c", "d"});
    monitor.reset();
    const std::map<std::string, std::string> before = EntriesByName(home.Trashed());
    ASSERT_EQ(unlink(RecordOf(home.Trashed(), before.at("a")).c_str()), 0);  // as if never written
    WriteFile(RecordOf(home.Trashed(), before.at("b")), "<?xml damaged");
    for (const char *name : {"c", "d"}) {
        ASSERT_EQ(unlink(RecordOf(home.Trashed(), before.at(name)).c_str()), 0);
        // Emptied while no agent ran.
        RunOk({"rm", "-rf", home.TrashFiles() + "/" + name, home.TrashFiles() + "/../info/" + name + ".trashinfo"});
    }
    WriteFile(home.Work("c"), "another c");
    RunOk({"trash-put", home.Work("c")});

    testing::internal::CaptureStderr();
    monitor = home.StartMonitor();
    const bool passed = RunTrashedPass(*monitor, home);  // the gone items' entries move to "Deleted"
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(passed);
    EXPECT_EQ(KeptInDeleted(home), (std::map<std::string, std::string>{{"c", "gamma"}, {"d", "ex"}}));
    // The agent's lines say what it found: a record it could not read, or none.
    EXPECT_NE(lines.find("the record " + RecordOf(home.Trashed(), before.at("b")) + " could not be read"),
              std::string::npos)
        << lines;
    for (const char *name : {"c", "d"})
        EXPECT_NE(lines.find("the entry " + home.Trashed(before.at(name)) + " had no record"), std::string::npos)
            << name << ": " << lines;
    EXPECT_EQ(lines.find(RecordOf(home.Trashed(), before.at("c")) + " could not be read"), std::string::npos) << lines;
    const std::map<std::string, int> inTrash = {{"a", 1}, {"b", 1}, {"c", 1}};
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == inTrash; }));
    EXPECT_FALSE(WaitUntil([&] { return Entries(home.Trashed()).size() != 3; }, 500ms)) << "nothing kept twice";
    EXPECT_EQ(ReadFile(home.Trashed(EntriesByName(home.Trashed()).at("c")) + "/c"), "another c");
    EXPECT_EQ(EntriesByName(home.Trashed()).at("a"), before.at("a")) << "its entry, resumed";
    EXPECT_EQ(EntriesByName(home.Trashed()).at("b"), before.at("b")) << "its entry, with its record again";
}

struct ExpiryCase {
    const char *what;
    double size;
    double age;  // seconds between its time stamp and now; below 0: no time stamp
    bool hasRecord;
    const char *name;  // the record's "name"
    bool expires;
};

// Large size 1000, large seconds 60, default seconds 3600.
const ExpiryCase kExpiryCases[] = {
    {"small_young", 1000, 3000, true, "f", false},
    {"small_old", 1000, 3700, true, "f", true},
    {"large_young", 1001, 30, true, "f", false},
    {"large_old", 1001, 90, true, "f", true},
    {"large_old_at_the_size_limit_counts_small", 1000, 90, true, "f", false},
    {"no_timestamp_never_expires", 5000, -1, true, "f", false},
    // Without a record that can be read, the entry is given one: its keep time starts now.
    {"no_record", 0, 0, false, "f", false},
    {"name_dot_dot_is_no_record", 10, 10, true, "..", false},
    {"name_with_slash_is_no_record", 10, 10, true, "a/b", false},
    {"empty_name_is_no_record", 10, 10, true, "", false},
};

// The main application deletes an entry by moving it out of sight first: what its deletion left
// when the application ended is finished at the next start; one that may still be deleting is
// left alone.
TEST_F(Check, AtStartUpWhatADeletionCutShortLeftGoesUnlessItsProcessRuns) {
    Start();
    monitor.reset();
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string abandoned = home.Trashed() + "/.trovemark-deleting-" + std::to_string(gone) + "-1";
    const std::string running = home.Deleted() + "/.trovemark-deleting-" + std::to_string(getpid()) + "-1";
    for (const std::string &folder : {abandoned, running}) testsupport::WriteItem(folder + "/kept/file", "bytes");

    monitor = home.StartMonitor();
    EXPECT_TRUE(WaitUntil([&] { return !Exists(abandoned); }));
    EXPECT_EQ(ReadFile(running + "/kept/file"), "bytes");
}

TEST_F(Check, DeletedEntriesExpireWhenTheirKeepTimeIsUp) {
    Start({.largeSize = 1000, .largeSeconds = 60, .defaultSeconds = 3600});
    const double now = CFAbsoluteTimeGetCurrent();
    for (const ExpiryCase &c : kExpiryCases) {
        const std::string entry = home.Deleted(c.what);
        MakeDirs(entry);
        WriteFile(entry + "/f", "data");
        if (!c.hasRecord) continue;
        std::vector<std::pair<std::string, std::string>> keys = {
            {"name", std::string("<string>") + c.name + "</string>"},
            {"size", "<real>" + std::to_string(c.size) + "</real>"},
            {"id", "<integer>7</integer>"},
            {"data", "<string></string>"}};
        if (c.age >= 0) keys.emplace_back("timestamp", "<real>" + std::to_string(now - c.age) + "</real>");
        WriteFile(RecordOf(home.Deleted(), c.what), PlistXML(keys));
    }
    MakeDirs(home.Deleted(".hidden_is_no_entry"));

    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    for (const ExpiryCase &c : kExpiryCases) {
        EXPECT_EQ(Exists(home.Deleted(c.what)), !c.expires) << c.what;
        const auto record = ReadRecord(RecordOf(home.Deleted(), c.what));
        if (!c.expires) {
            EXPECT_EQ(record ? record->name : "(none)", "f") << c.what;
        }
    }
    EXPECT_TRUE(Exists(home.Deleted(".hidden_is_no_entry")));
    EXPECT_TRUE(Exists(home.Items()));
}

TEST_F(Check, WithShortKeepTimesAnEmptiedItemGoesWhenItsTimeIsUp) {
    Start({.largeSize = 5, .largeSeconds = 3600, .defaultSeconds = 1});
    WriteFile(home.Work("small"), "abc");
    WriteFile(home.Work("large"), "0123456789");
    TrashAndWait({"small", "large"});
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitForEntries(home.Deleted(), 2));

    const std::map<std::string, int> largeOnly = {{"large", 1}};
    EXPECT_TRUE(WaitUntil([&] {
        RunExpiryPass(*monitor, home);
        return RecordedNames(home.Deleted()) == largeOnly;
    }));
}

// A clock that was wrong when the Trash was emptied: before 2001 (no time stamp can be
// written) or ahead (a time stamp in the future). Once the clock is right, the entry's keep
// time starts then, and it expires when that is up.
struct ClockCase {
    const char *what;
    bool before2001;
    double ahead;  // seconds the clock is ahead
};

class WrongClock : public ::testing::TestWithParam<ClockCase> {
protected:
    void TearDown() override { AgentClock::SetOffsetForTesting(0); }
    AgentHome home;
};

TEST_P(WrongClock, AnEntryEmptiedMeanwhileIsKeptForItsKeepTimeFromWhenTheClockIsRight) {
    const ClockCase &c = GetParam();
    home.WriteSettings({.defaultSeconds = 1});
    auto monitor = home.StartMonitor();
    WriteFile(home.Work("a"), "alpha");
    RunOk({"trash-put", home.Work("a")});
    const std::string entry = WaitForOneEntry(home.Trashed());
    ASSERT_FALSE(entry.empty());

    AgentClock::SetOffsetForTesting(c.before2001 ? -(CFAbsoluteTimeGetCurrent() + 1000) : c.ahead);
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Exists(RecordOf(home.Deleted(), entry)); }));
    const auto emptied = ReadRecord(RecordOf(home.Deleted(), entry));
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->hasTimestamp, !c.before2001);

    AgentClock::SetOffsetForTesting(0);
    const double before = CFAbsoluteTimeGetCurrent();
    ASSERT_TRUE(RunExpiryPass(*monitor, home));
    const auto stamped = ReadRecord(RecordOf(home.Deleted(), entry));
    ASSERT_TRUE(stamped) << "expired at once";
    EXPECT_TRUE(stamped->hasTimestamp);
    EXPECT_GE(stamped->timestamp, before);
    EXPECT_LE(stamped->timestamp, CFAbsoluteTimeGetCurrent());
    EXPECT_TRUE(WaitUntil([&] {
        RunExpiryPass(*monitor, home);
        return !Exists(home.Deleted(entry));
    })) << "never expired";
}

INSTANTIATE_TEST_SUITE_P(Clocks, WrongClock,
                         ::testing::Values(ClockCase{"before_2001", true, 0}, ClockCase{"a_day_ahead", false, 86400}),
                         [](const auto &info) { return std::string(info.param.what); });

// The population and every check end by signalling the completion source on the main run
// loop, so a scan requested while either ran is answered.
// An emptied item that comes back into the Trash while expiry deletes its entry: expiry and
// the revival never both take the entry, so it is either revived whole (with what only the copy
// still holds) or deleted whole, and the item preserved anew. Expiry of a large tree takes a
// while, so the two often meet.
class ExpiryAndRevival : public Check {
protected:
    void TearDown() override { AgentClock::SetOffsetForTesting(0); }
};

TEST_F(ExpiryAndRevival, AnEntryIsRevivedWholeOrDeletedWholeNeverHalfDeleted) {
    Start();
    constexpr int kFolders = 40, kFiles = 250;
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFiles; ++file)
            testsupport::WriteItem(home.Work("big/d" + std::to_string(folder) + "/f" + std::to_string(file)), "x");
    WriteFile(home.Work("big/only in the copy"), "kept");
    TrashAndWait({"big"});
    const std::string entry = Entries(home.Trashed()).at(0);
    // Taken out of the Trash to a folder of its own and a file deleted from it: emptied. A pass
    // that began while it was still whole may end after the deletion, having found it whole:
    // passes run until one has seen it emptied.
    MakeDirs(home.Work("away"));
    ASSERT_EQ(rename((home.TrashFiles() + "/big").c_str(), home.Work("away/big").c_str()), 0);
    ASSERT_EQ(unlink(home.Work("away/big/only in the copy").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return RunTrashedPass(*monitor, home) && Exists(RecordOf(home.Deleted(), entry)); }));

    AgentClock::SetOffsetForTesting(3 * 86400);  // its keep time is up
    monitor->CheckItems(false);
    ASSERT_EQ(rename(home.Work("away/big").c_str(), (home.TrashFiles() + "/big").c_str()), 0);
    const std::map<std::string, int> big = {{"big", 1}};
    ASSERT_TRUE(WaitUntil([&] {
        return !monitor->IsChecking() && Entries(home.Deleted()).empty() && RecordedNames(home.Trashed()) == big;
    }, 30s));
    const std::string now = Entries(home.Trashed()).at(0);
    const std::string kept = home.Trashed(now) + "/big";
    EXPECT_TRUE(WaitUntil([&] { return Exists(kept + "/d39/f249") && Exists(kept + "/d0/f0"); }, 30s));
    if (now == entry) {
        EXPECT_EQ(ReadFile(kept + "/only in the copy"), "kept") << "revived half deleted";
    }
}

TEST(CheckCompletion, PopulationAndCheckSignalTheCompletionSource) {
    AgentHome home;
    home.WriteSettings();
    int performed = 0;
    CFRunLoopSourceContext context{};
    context.info = &performed;
    context.perform = [](void *info) { ++*static_cast<int *>(info); };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
    const auto pumpUntilPerformed = [&](int count) {
        return WaitUntil([&] {
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
            return performed >= count;
        });
    };
    {
        auto monitor = home.StartMonitor(source);
        EXPECT_TRUE(pumpUntilPerformed(1)) << "the population's end is signalled";
        const int afterPopulation = performed;
        ASSERT_TRUE(RunExpiryPass(*monitor, home));
        EXPECT_TRUE(pumpUntilPerformed(afterPopulation + 1)) << "the check's end is signalled";
    }
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

}  // namespace
