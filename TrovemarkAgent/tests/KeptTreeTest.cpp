// Whether an item holds what an entry keeps, and how surely: only the very files vouch for it.
// A file of the kept one's size and time but other bytes (a `cp -p`, an unpacked archive, any
// two files of one size written in the same second where times are whole seconds) is another
// file wherever inode numbers last; where they do not (FAT, exFAT) size and time are all there is.
#include "KeptTree.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;
using Utility::Held;

namespace {

using Change = std::function<void(const std::string &item, const std::string &kept)>;

// The item's photo replaced by a new file of these bytes, with the kept one's time or a new one.
Change NewPhoto(const std::string &bytes, bool keptTime) {
    return [=](const std::string &item, const std::string &kept) {
        unlink((item + "/p.jpg").c_str());
        WriteFile(item + "/p.jpg", bytes);
        struct stat st;
        ASSERT_EQ(stat((kept + "/p.jpg").c_str(), &st), 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (keptTime) {
            ASSERT_EQ(utimensat(AT_FDCWD, (item + "/p.jpg").c_str(), times, 0), 0);
        }
    };
}

// The item's link made again with this target.
Change NewLink(const std::string &target) {
    return [=](const std::string &item, const std::string &) {
        unlink((item + "/link").c_str());
        ASSERT_EQ(symlink(target.c_str(), (item + "/link").c_str()), 0);
    };
}

struct HeldCase {
    const char *name;
    // Turns the item (a copy of the kept tree: `album/p.jpg`, `album/link`, by hard links) into
    // what the case holds; `kept` is the kept tree.
    Change change;
    Held nodesLast;
    Held nodesDoNotLast;
};

const HeldCase kCases[] = {
    {"the_very_files", [](const std::string &, const std::string &) {}, Held::VeryFiles, Held::VeryFiles},
    {"more_than_was_kept",
     [](const std::string &item, const std::string &) { WriteFile(item + "/new.txt", "added"); }, Held::VeryFiles,
     Held::VeryFiles},
    {"a_copy_of_the_same_bytes", NewPhoto("old photo", true), Held::Alike, Held::Alike},
    {"a_lookalike_of_the_same_size_and_time", NewPhoto("new photo", true), Held::No, Held::Alike},
    {"a_file_saved_over", NewPhoto("photo, edited", false), Held::No, Held::No},
    {"a_file_taken_out", [](const std::string &item, const std::string &) { unlink((item + "/p.jpg").c_str()); },
     Held::No, Held::No},
    {"a_link_to_another_target_of_the_same_length", NewLink("q.jpg"), Held::No, Held::No},
    {"a_link_made_again", NewLink("p.jpg"), Held::VeryFiles, Held::VeryFiles},
};

class KeptTree : public ::testing::TestWithParam<HeldCase> {};

TEST_P(KeptTree, HoldsWhatWasKeptOnlyAsSurelyAsItsFilesTell) {
    const HeldCase &c = GetParam();
    TempDir dir("trovemark-kept-tree");
    const std::string item = dir / "album", kept = dir / "kept";
    MakeDirs(item);
    MakeDirs(kept);
    WriteFile(item + "/p.jpg", "old photo");
    ASSERT_EQ(link((item + "/p.jpg").c_str(), (kept + "/p.jpg").c_str()), 0);
    ASSERT_EQ(symlink("p.jpg", (item + "/link").c_str()), 0);
    ASSERT_EQ(symlink("p.jpg", (kept + "/link").c_str()), 0);
    c.change(item, kept);

    EXPECT_EQ(Utility::HoldsKept(kept, AT_FDCWD, item, true), c.nodesLast);
    EXPECT_EQ(Utility::HoldsKept(kept, AT_FDCWD, item, false), c.nodesDoNotLast);
    EXPECT_EQ(testsupport::ReadFile(kept + "/p.jpg"), "old photo");
}

INSTANTIATE_TEST_SUITE_P(Items, KeptTree, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
