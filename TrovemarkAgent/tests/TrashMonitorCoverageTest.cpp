// Everything a user trashes is kept until the Trash is emptied, and then found in "Deleted"
// with its bytes: hidden items, links, hard-linked files, files the user may not link, and
// folders changed or taken out and trashed again after they were preserved.
#include "AgentTestSupport.h"
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace agenttest;
using testsupport::Report;

namespace {

void Require(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

// The path of what an entry of the folder keeps of the item, e.g. "notes/a.txt" for the file
// a.txt of the item "notes"; each entry of that item is tried, the first holding it answered.
std::string KeptPath(const std::string &folder, const std::string &relative) {
    const std::string item = relative.substr(0, relative.find('/'));
    for (const std::string &entry : Entries(folder)) {
        const auto record = ReadRecord(RecordOf(folder, entry));
        if (record && record->name == item && Exists(folder + "/" + entry + "/" + relative))
            return folder + "/" + entry + "/" + relative;
    }
    return {};
}

// What is kept at the path: a file's bytes, or "-> target" for a symbolic link.
std::string KeptContents(const std::string &path) {
    if (path.empty()) return "(not kept)";
    if (!S_ISLNK(Stat(path).st_mode)) return ReadFile(path);
    char target[256] = {};
    return readlink(path.c_str(), target, sizeof target - 1) > 0 ? std::string("-> ") + target : "(unreadable link)";
}

// The size an item record should tell: a file's, or the sum of the file sizes in a tree.
double SizeOnDisk(const std::string &path) {
    double size = 0;
    const std::string sizes = testsupport::Run({"find", path, "-type", "f", "-printf", "%s\n"}).output;
    for (size_t at = 0; at < sizes.size(); at = sizes.find('\n', at) + 1) size += std::stod(sizes.substr(at));
    return size;
}

// Runs the body in a child as a throw-away user (uid 65534), with a monitor of a new home in
// the folder, which that user owns.
Report RunAsUser(const testsupport::TempDir &dir,
                 const std::function<Report(const AgentHome &, TrashMonitor &)> &body) {
    return testsupport::RunInChild([&] {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        testsupport::BecomeUser(65534, 65534);
        AgentHome home;
        home.WriteSettings();
        auto monitor = home.StartMonitor();
        return body(home, *monitor);
    });
}

bool WaitUntilKept(const AgentHome &home, const std::string &relative, const std::string &contents) {
    return WaitUntil([&] { return KeptContents(KeptPath(home.Trashed(), relative)) == contents; });
}

struct CoverageCase {
    const char *what;
    // Makes the items in work/ and answers the names to trash.
    std::function<std::vector<std::string>(const AgentHome &)> make;
    // What happens in the Trash once they are preserved (may be empty).
    std::function<void(const AgentHome &)> afterwards;
    // What "Deleted" must hold after emptying: item-relative path → bytes (or "-> target").
    std::map<std::string, std::string> kept;
    // The files that the changes replaced, each in "Deleted" as an entry of its own.
    std::vector<std::string> setAside = {};
};

const CoverageCase kCoverageCases[] = {
    {"file_with_a_second_link",
     [](const AgentHome &home) {
         WriteFile(home.Work("linked"), "linked bytes");
         link(home.Work("linked").c_str(), home.Work("its other name").c_str());
         return std::vector<std::string>{"linked"};
     },
     {},
     {{"linked", "linked bytes"}}},
    {"folder_holding_a_hard_linked_file",
     [](const AgentHome &home) {
         MakeDirs(home.Work("clone/objects"));
         WriteFile(home.Work("clone/objects/ab12"), "object");
         WriteFile(home.Work("clone/README"), "read me");
         link(home.Work("clone/objects/ab12").c_str(), home.Work("origin-ab12").c_str());
         return std::vector<std::string>{"clone"};
     },
     {},
     {{"clone/objects/ab12", "object"}, {"clone/README", "read me"}}},
    {"hidden_file_and_hidden_folder",
     [](const AgentHome &home) {
         WriteFile(home.Work(".env"), "SECRET=1");
         MakeDirs(home.Work(".myproject/src"));
         WriteFile(home.Work(".myproject/src/main.c"), "int main;");
         WriteFile(home.Work(".myproject/.config"), "x=2");
         return std::vector<std::string>{".env", ".myproject"};
     },
     {},
     {{".env", "SECRET=1"}, {".myproject/src/main.c", "int main;"}, {".myproject/.config", "x=2"}}},
    {"symbolic_link_at_the_top",
     [](const AgentHome &home) {
         symlink("/nowhere/at all", home.Work("shortcut").c_str());
         return std::vector<std::string>{"shortcut"};
     },
     {},
     {{"shortcut", "-> /nowhere/at all"}}},
    {"files_added_and_saved_over_in_a_trashed_folder",
     [](const AgentHome &home) {
         MakeDirs(home.Work("notes"));
         WriteFile(home.Work("notes/a.txt"), "first a");
         return std::vector<std::string>{"notes"};
     },
     [](const AgentHome &home) {
         const std::string notes = home.TrashFiles() + "/notes";
         testsupport::WriteItem(notes + "/later/b.txt", "added b");
         WriteFile(notes + "/.a.txt.swp", "second a");  // an editor's save: a new file renamed over
         Require(rename((notes + "/.a.txt.swp").c_str(), (notes + "/a.txt").c_str()) == 0, "rename");
         Require(WaitUntilKept(home, "notes/later/b.txt", "added b") && WaitUntilKept(home, "notes/a.txt", "second a"),
                 "the changes did not join the entry");
     },
     {{"notes/a.txt", "second a"}, {"notes/later/b.txt", "added b"}, {"a.txt", "first a"}},
     {"a.txt"}},
    // Changed in place in the Trash: the copy is the same file, and the record tells its size.
    {"files_grown_and_cut_in_place_in_the_trash",
     [](const AgentHome &home) {
         WriteFile(home.Work("grown"), "short");
         WriteFile(home.Work("cut"), "a long first version");
         return std::vector<std::string>{"grown", "cut"};
     },
     [](const AgentHome &home) {
         const std::string grown = home.TrashFiles() + "/grown";
         const int fd = open(grown.c_str(), O_WRONLY | O_APPEND);
         Require(fd >= 0 && write(fd, " and now longer", 15) == 15, "appending");
         close(fd);
         Require(truncate((home.TrashFiles() + "/cut").c_str(), 6) == 0, "truncating");
     },
     {{"grown", "short and now longer"}, {"cut", "a long"}}},
    // Taken out to another place, the folder cannot be found any more: it counts as emptied,
    // its copy is kept; trashed again, its entry comes back and takes what it holds now.
    {"folder_taken_out_and_trashed_again",
     [](const AgentHome &home) {
         MakeDirs(home.Work("moved"));
         WriteFile(home.Work("moved/f"), "one");
         return std::vector<std::string>{"moved"};
     },
     [](const AgentHome &home) {
         MakeDirs(home.Work("elsewhere"));
         Require(rename((home.TrashFiles() + "/moved").c_str(), home.Work("elsewhere/moved").c_str()) == 0, "mv");
         remove((home.Home() + "/.local/share/Trash/info/moved.trashinfo").c_str());
         Require(WaitUntil([&] { return RecordedNames(home.Trashed()).empty(); }), "its entry stayed in Trashed");
         WriteFile(home.Work("elsewhere/moved/g"), "two");
         RunOk({"trash-put", home.Work("elsewhere/moved")});
         Require(WaitUntilKept(home, "moved/g", "two"), "not preserved again");
         Require(Entries(home.Deleted()).empty(), "kept twice");
     },
     {{"moved/f", "one"}, {"moved/g", "two"}}},
};

class Coverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(Coverage, EverythingTrashedIsInDeletedOnceTheTrashIsEmptied) {
    const CoverageCase &c = GetParam();
    AgentHome home;
    home.WriteSettings();
    auto monitor = home.StartMonitor();
    std::map<std::string, int> items;
    for (const std::string &name : c.make(home)) {
        RunOk({"trash-put", home.Work(name)});
        items[name] = 1;
    }
    ASSERT_TRUE(WaitUntil([&] { return RecordedNames(home.Trashed()) == items; }))
        << "preserved: " << RecordedNames(home.Trashed()).size() << " of " << items.size();
    if (c.afterwards) {
        ASSERT_NO_THROW(c.afterwards(home));
    }

    for (const std::string &name : c.setAside) ++items[name];
    RunOk({"trash-empty"});
    ASSERT_TRUE(WaitUntil([&] { return Entries(home.Trashed()).empty() && RecordedNames(home.Deleted()) == items; }))
        << "in Trashed: " << Entries(home.Trashed()).size() << ", in Deleted: " << Entries(home.Deleted()).size();
    for (const auto &[relative, contents] : c.kept)
        EXPECT_EQ(KeptContents(KeptPath(home.Deleted(), relative)), contents) << relative;
    for (const std::string &entry : Entries(home.Deleted())) {
        const auto record = ReadRecord(RecordOf(home.Deleted(), entry));
        if (record && !S_ISLNK(Stat(home.Deleted(entry) + "/" + record->name).st_mode)) {
            EXPECT_EQ(record->size, SizeOnDisk(home.Deleted(entry) + "/" + record->name)) << record->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Items, Coverage, ::testing::ValuesIn(kCoverageCases),
                         [](const auto &info) { return std::string(info.param.what); });

// The kernel refuses a user a hard link to a file of someone else's that the user cannot
// write (protected hard links): such a file inside the user's folder is copied instead. A
// sub-folder that cannot be read leaves the copy incomplete, not dropped: once it can be
// read, a later scan adds what it holds.
TEST(CoverageAsUser, AFileTheUserMayNotLinkIsCopiedAndAnUnreadableFolderIsTriedAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of someone else's";
    testsupport::TempDir dir;
    const std::string project = dir / "project";
    testsupport::WriteItem(project + "/theirs", "root's bytes");
    WriteFile(project + "/mine", "my bytes");
    testsupport::WriteItem(project + "/private/late", "late bytes");
    testsupport::RunOrThrow({"chown", "-R", "65534:65534", dir.Path()});
    chown((project + "/theirs").c_str(), 0, 0);
    chmod((project + "/theirs").c_str(), 0644);
    const Report report = RunAsUser(dir, [&](const AgentHome &home, TrashMonitor &) {
        Require(rename(project.c_str(), home.Work("project").c_str()) == 0, "moving the project into work/");
        Require(chmod(home.Work("project/private").c_str(), 0) == 0, "locking the sub-folder");
        RunOk({"trash-put", home.Work("project")});
        Require(WaitUntilKept(home, "project/theirs", "root's bytes") && WaitUntilKept(home, "project/mine", "my bytes"),
                "not preserved");
        Require(chmod((home.TrashFiles() + "/project/private").c_str(), 0755) == 0, "opening the sub-folder");
        Require(WaitUntilKept(home, "project/private/late", "late bytes"), "the sub-folder was not tried again");
        RunOk({"trash-empty"});
        Require(WaitUntil([&] { return Entries(home.Trashed()).empty(); }), "not moved to Deleted");
        return Report{{"theirs", KeptContents(KeptPath(home.Deleted(), "project/theirs"))},
                      {"mine", KeptContents(KeptPath(home.Deleted(), "project/mine"))},
                      {"late", KeptContents(KeptPath(home.Deleted(), "project/private/late"))},
                      {"entries", std::to_string(Entries(home.Deleted()).size())}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("theirs"), "root's bytes");
    EXPECT_EQ(report.at("mine"), "my bytes");
    EXPECT_EQ(report.at("late"), "late bytes");
    EXPECT_EQ(report.at("entries"), "1");
}

// A file of someone else's that the user may move but neither link nor read (0600) cannot be
// kept without a privilege: the agent says so, once, and a record counts only what was kept.
TEST(CoverageAsUser, AnotherUsersFileTheUserMayNotReadIsToldAndNotCounted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of someone else's";
    testsupport::TempDir dir;
    testsupport::WriteItem(dir / "project/mine", "my bytes");
    testsupport::WriteItem(dir / "project/secret", "root's secret");
    WriteFile(dir / "loose", "root's loose secret");
    testsupport::RunOrThrow({"chown", "-R", "65534:65534", dir.Path()});
    for (const std::string &secret : {dir / "project/secret", dir / "loose"})
        Require(chown(secret.c_str(), 0, 0) == 0 && chmod(secret.c_str(), 0600) == 0, "locking " + secret);
    const std::string told = dir / "stderr";
    const Report report = RunAsUser(dir, [&](const AgentHome &home, TrashMonitor &) {
        const int log = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Require(log >= 0 && dup2(log, STDERR_FILENO) == STDERR_FILENO, "catching stderr");
        for (const char *item : {"project", "loose"})
            Require(rename((dir / item).c_str(), home.Work(item).c_str()) == 0, "moving into work/");
        RunOk({"trash-put", home.Work("project"), home.Work("loose")});
        const auto toldOf = [&](const std::string &name) {
            const std::string text = ReadFile(told);
            int times = 0;
            for (size_t at = 0; (at = text.find("\"" + name + "\"", at)) != std::string::npos; ++at) ++times;
            return times;
        };
        Require(WaitUntil([&] { return toldOf("secret") > 0 && toldOf("loose") > 0; }), "nothing said");
        Require(WaitUntilKept(home, "project/mine", "my bytes"), "not preserved");
        // The tree is incomplete: later scans try it again, and say nothing more.
        WaitUntil([] { return false; }, 1s);
        const auto record = ReadRecord(RecordOf(home.Trashed(), Entries(home.Trashed()).at(0)));
        RunOk({"trash-empty"});
        Require(WaitUntil([&] { return Entries(home.Trashed()).empty(); }), "not moved to Deleted");
        return Report{{"told", std::to_string(toldOf("secret")) + " " + std::to_string(toldOf("loose"))},
                      {"recorded size", record ? std::to_string(static_cast<int>(record->size)) : "(none)"},
                      {"deleted", std::to_string(RecordedNames(home.Deleted()).size())},
                      {"mine", KeptContents(KeptPath(home.Deleted(), "project/mine"))}};
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("told"), "1 1") << "each said once";
    EXPECT_EQ(report.at("recorded size"), "8") << "only \"mine\" was kept";
    EXPECT_EQ(report.at("deleted"), "1") << "no entry for what could not be kept";
    EXPECT_EQ(report.at("mine"), "my bytes");
}

// The user's own folders that the user may not list (0000, 0300) are opened for the read and
// their modes put back: a user who opens them only to empty the Trash (as `trash-empty` asks)
// finds every file in "Deleted". A copy with such folders, put back, cannot be looked at inside:
// its entry reaches "Deleted" whole rather than be taken for held.
TEST(CoverageAsUser, TheUsersOwnUnlistableFoldersAreKeptAndDeletedWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a throw-away user";
    testsupport::TempDir dir;
    testsupport::RunOrThrow({"chown", "65534:65534", dir.Path()});
    const Report report = RunAsUser(dir, [&](const AgentHome &home, TrashMonitor &monitor) {
        for (const char *item : {"project", "other"}) {
            const std::string top = home.Work(item);
            testsupport::WriteItem(top + "/closed/a", "a bytes");
            testsupport::WriteItem(top + "/closed/deeper/b", "b bytes");
            testsupport::WriteItem(top + "/write-only/c", "c bytes");
            Require(chmod((top + "/closed/deeper").c_str(), 0) == 0 && chmod((top + "/closed").c_str(), 0) == 0 &&
                        chmod((top + "/write-only").c_str(), 0300) == 0,
                    "locking the folders");
            RunOk({"trash-put", top});
        }
        const std::map<std::string, int> both = {{"other", 1}, {"project", 1}};
        Require(WaitUntil([&] { return RecordedNames(home.Trashed()) == both; }), "not preserved");
        const auto mode = [](const std::string &path) {
            char octal[8];
            snprintf(octal, sizeof octal, "%o", Stat(path).st_mode & 07777);
            return std::string(octal);
        };
        Report result{{"modes in the Trash", mode(home.TrashFiles() + "/project/closed") + " " +
                                                 mode(home.TrashFiles() + "/project/write-only")}};
        for (const std::string &entry : Entries(home.Trashed()))
            if (const auto record = ReadRecord(RecordOf(home.Trashed(), entry)); record && record->name == "project")
                result["recorded size"] = std::to_string(static_cast<int>(record->size));

        Require(rename((home.TrashFiles() + "/other").c_str(), home.Work("other").c_str()) == 0, "putting back");
        Require(RunTrashedPass(monitor, home), "no check");
        result["entries left after the put-back"] = std::to_string(Entries(home.Trashed()).size());

        RunOk({"sh", "-c", "chmod -R u+rwX \"$0\"/* && trash-empty", home.TrashFiles()});
        Require(WaitUntil([&] {
                    return Entries(home.Trashed()).empty() && RecordedNames(home.Deleted()).contains("project");
                }),
                "not moved to Deleted");
        for (const auto &[name, count] : RecordedNames(home.Deleted()))
            result["in Deleted"] += name + ":" + std::to_string(count) + " ";
        for (const std::string &entry : Entries(home.Deleted())) RunOk({"chmod", "-R", "u+rwX", home.Deleted(entry)});
        for (const char *file : {"closed/a", "closed/deeper/b", "write-only/c"})
            result[file] = KeptContents(KeptPath(home.Deleted(), std::string("project/") + file));
        return result;
    });
    ASSERT_FALSE(report.contains("error")) << report.at("error");
    EXPECT_EQ(report.at("modes in the Trash"), "0 300") << "put back once read";
    EXPECT_EQ(report.at("entries left after the put-back"), "1");
    EXPECT_EQ(report.at("in Deleted"), "other:1 project:1 ");
    EXPECT_EQ(report.at("recorded size"), "21") << "the record tells the three files, read before they are opened";
    EXPECT_EQ(report.at("closed/a"), "a bytes");
    EXPECT_EQ(report.at("closed/deeper/b"), "b bytes");
    EXPECT_EQ(report.at("write-only/c"), "c bytes");
}

}  // namespace
