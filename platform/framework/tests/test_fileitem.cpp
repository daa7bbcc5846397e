// File items: paths, children that never leave their folder, links taken as links, listing,
// permissions, atomic writes and volume reference numbers.
#include "Errors.h"
#include "FileItem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

using namespace framework;
using testsupport::TempDir;

// The root is its own name and has no parent, and a one-level path's parent is the root.
TEST(FileItem, PathsNamesAndParents) {
    EXPECT_EQ(FileItem("/a/b/").NativePath(), "/a/b");  // one trailing slash removed
    EXPECT_EQ(FileItem("/").NativePath(), "/");
    EXPECT_EQ(FileItem("/a/b").Name(), "b");
    // The root's name is "/", not empty.
    EXPECT_EQ(FileItem("/").Name(), "/");
    EXPECT_EQ(FileItem("/a/Grüße").DisplayName(), "Grüße");
    EXPECT_EQ(FileItem("/a/b").Parent()->NativePath(), "/a");
    EXPECT_EQ(FileItem("/a").Parent()->NativePath(), "/");
    EXPECT_EQ(FileItem("/").Parent(), nullptr);
    EXPECT_EQ(FileItem("/").Child("etc")->NativePath(), "/etc");
    EXPECT_EQ(FileItem("/a").Child("Grüße")->POSIXPath(), "/a/Grüße");
}

TEST(FileItem, DisplayNameIsTheLastNameAsTheSystemShowsIt) {
    const struct {
        std::string path;
        QString shown;
    } cases[] = {
        {"/", "/"},
        {"/a/plain name.txt", "plain name.txt"},
        {"/a/tab\tand\nline", "tab\tand\nline"},
        {"/a/caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        {"/a/caf\xe9", QString::fromUtf8("caf\xef\xbf\xbd")},
    };
    for (const auto &c : cases) EXPECT_EQ(FileItem(c.path).DisplayName(), c.shown) << c.path;
}

TEST(FileItem, ChildTakesOnlyOneNameWithoutSeparators) {
    // Empty, ".", "..", anything with a slash, and a name with an embedded NUL are all refused. A
    // name that only starts with dots, like "..." or ".hidden", is ordinary.
    for (const QString &name : {QString(), QString("."), QString(".."), QString("a/b"), QString("/"),
                               QString("../x"), QString("a") + QChar(0) + "b"})
        EXPECT_EQ(FileItem("/tmp").Child(name), nullptr) << name.toStdString();
    EXPECT_NE(FileItem("/tmp").Child("..."), nullptr);
    EXPECT_NE(FileItem("/tmp").Child(".hidden"), nullptr);
}

TEST(FileItem, FromPathTakesAbsolutePOSIXPathsOnly) {
    EXPECT_EQ(FileItem::FromPath("/x/y/", FileItem::kPOSIXPath)->NativePath(), "/x/y");
    // Empty, relative and NUL-holding paths throw, and so does 3 in place of kPOSIXPath.
    for (const QString &path : {QString(), QString("relative/path"), QString("/a") + QChar(0)})
        EXPECT_THROW(FileItem::FromPath(path, FileItem::kPOSIXPath), RuntimeException) << path.toStdString();
    EXPECT_THROW(FileItem::FromPath("/x", 3), RuntimeException);
}

TEST(FileItem, SavedReferenceNamesTheSameItem) {
    const FileItem item("/some/where/Grüße");
    EXPECT_EQ(FileItem::FromSaveInfo(item.SaveInfo())->NativePath(), item.NativePath());
    // Save info that holds a relative path or nothing gives no item.
    EXPECT_EQ(FileItem::FromSaveInfo("relative"), nullptr);
    EXPECT_EQ(FileItem::FromSaveInfo(QByteArray()), nullptr);
}

TEST(FileItem, LinksAreTakenAsLinks) {
    TempDir dir;
    testsupport::MakeDirs(dir / "folder");
    testsupport::WriteFile(dir / "file", "x");
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);

    struct Case {
        std::string name;
        bool exists, folder, file;
    };
    // Every link exists, dangling ones included, yet is neither a folder nor a file: the link
    // itself is what is looked at.
    for (const Case &c : {Case{"folder", true, true, false}, Case{"file", true, false, true},
                          Case{"link-to-folder", true, false, false}, Case{"link-to-file", true, false, false},
                          Case{"dangling", true, false, false}, Case{"missing", false, false, false}}) {
        const FileItem item(dir / c.name);
        EXPECT_EQ(item.Exists(), c.exists) << c.name;
        EXPECT_EQ(item.IsFolder(), c.folder) << c.name;
        EXPECT_EQ(item.IsFile(), c.file) << c.name;
    }
    // A link to a folder lists nothing: the walk does not go through it.
    testsupport::WriteFile(dir / "folder/inside", "x");
    // The folder behind the link holds "inside", yet the count through the link is 0.
    EXPECT_EQ(FileItem(dir / "link-to-folder").Count(), 0);
    // Permissions never reach through a link to its target.
    const int32_t before = FileItem(dir / "file").Permissions();
    // Changing a link's permissions fails, and the target's mode stays as it was.
    EXPECT_FALSE(FileItem(dir / "link-to-file").SetPermissions(0777));
    EXPECT_EQ(FileItem(dir / "file").Permissions(), before);
}

TEST(FileItem, OwnerIsTheUser) {
    TempDir dir;
    testsupport::WriteFile(dir / "mine", "x");
    EXPECT_TRUE(FileItem(dir / "mine").IsOwnedByUser());
    EXPECT_FALSE(FileItem(dir / "missing").IsOwnedByUser());
    // Giving the file to another owner fails unless run as root. A root that fails is a real
    // error; anyone else skips the rest.
    if (lchown((dir / "mine").c_str(), 4321, 4321) != 0) {
        ASSERT_NE(geteuid(), 0u) << strerror(errno);
        GTEST_SKIP() << "giving a file to another user needs root; not tried: another user's file";
    }
    EXPECT_FALSE(FileItem(dir / "mine").IsOwnedByUser());
}

TEST(FileItem, ChildrenAreCountedFromOne) {
    TempDir dir;
    for (const char *name : {"a", "b", "c"}) testsupport::WriteFile(dir / name, name);
    FileItem folder(dir.Path());
    ASSERT_EQ(folder.Count(), 3);
    std::set<std::string> names;
    // Indices run from 1 to Count; listing order is not relied on, hence the set.
    for (int32_t i = 1; i <= 3; ++i) names.insert(folder.Item(i)->Name().toStdString());
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"}));
    // Index 0 and Count + 1 are both outside and give no item.
    EXPECT_EQ(folder.Item(0), nullptr);
    EXPECT_EQ(folder.Item(4), nullptr);
    testsupport::WriteFile(dir / "d", "d");
    EXPECT_EQ(folder.Count(), 4);  // read afresh
    EXPECT_EQ(FileItem(dir / "a").Count(), 0);  // a file has no children
    EXPECT_EQ(FileItem(dir / "missing").Item(1), nullptr);
}

TEST(FileItem, FoldersAreMadeWithExactlyThePermissionsAsked) {
    TempDir dir;
    // With umask 022 a plain mkdir would lose group and other write. The folder must still end
    // with exactly 01777, sticky bit included.
    const mode_t old = umask(022);
    EXPECT_TRUE(FileItem(dir / "shared").CreateAsFolder(01777));
    umask(old);
    EXPECT_EQ(FileItem(dir / "shared").Permissions(), 01777);
    EXPECT_FALSE(FileItem(dir / "shared").CreateAsFolder(0700));  // there already
    // A missing parent is not created on the way, so "missing" still has no permissions (-1)
    // afterwards.
    EXPECT_FALSE(FileItem(dir / "missing/below").CreateAsFolder(0700));
    EXPECT_EQ(FileItem(dir / "missing").Permissions(), -1);
}

TEST(FileItem, WritesReplaceTheFileAtomically) {
    TempDir dir;
    const FileItem file(dir / "file.xml");
    ASSERT_TRUE(file.WriteAll("first"));
    struct stat before, after;
    ASSERT_EQ(lstat(file.NativePath().c_str(), &before), 0);
    ASSERT_TRUE(file.WriteAll("second"));
    ASSERT_EQ(lstat(file.NativePath().c_str(), &after), 0);
    // A changed inode shows the new content went into a fresh file that replaced the old one by
    // rename.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place, not rewritten in place
    EXPECT_EQ(file.ReadAll(100), QByteArray("second"));
    EXPECT_EQ(FileItem(dir.Path()).Count(), 1);  // no temporary file left behind

    // A link in the file's place is replaced, never followed.
    testsupport::WriteFile(dir / "target", "untouched");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    // Writing where a link stands replaces the link with a regular file, leaving the target's
    // content alone.
    ASSERT_TRUE(FileItem(dir / "link").WriteAll("new"));
    EXPECT_EQ(testsupport::ReadFile(dir / "target"), "untouched");
    EXPECT_TRUE(FileItem(dir / "link").IsFile());

    // A folder that cannot take the file: false, and nothing is left.
    EXPECT_FALSE(FileItem(dir / "missing/file").WriteAll("x"));
}

TEST(FileItem, FailedWriteKeepsTheOldFile) {
    // Root ignores the folder's permissions, so the failure could not be provoked.
    if (getuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const FileItem file(dir / "file");
    ASSERT_TRUE(file.WriteAll("old"));
    // Without write permission on the folder no new file can be made or renamed into place.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0500), 0);
    EXPECT_FALSE(file.WriteAll("new"));
    // Write permission is given back so the temporary folder can be removed.
    chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(file.ReadAll(100), QByteArray("old"));
}

TEST(FileItem, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    EXPECT_EQ(FileItem(dir / "file").ReadAll(5), QByteArray("12345"));
    // A file of exactly the limit reads, while one byte over gives nullopt rather than a cut-off
    // read.
    EXPECT_EQ(FileItem(dir / "file").ReadAll(4), std::nullopt);
    testsupport::WriteFile(dir / "empty", "");
    // An empty file reads as an empty array, not as nullopt.
    EXPECT_EQ(FileItem(dir / "empty").ReadAll(5), QByteArray());
    EXPECT_EQ(FileItem(dir / "missing").ReadAll(5), std::nullopt);
    EXPECT_EQ(FileItem(dir.Path()).ReadAll(5), std::nullopt);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileItem(dir / "fifo").ReadAll(5), std::nullopt);  // and it did not wait for a writer
}

TEST(FileItem, HomeIsTheRealHomeFolder) {
    testsupport::TempHome home;
    TempDir other;
    ASSERT_EQ(symlink(home.Home().c_str(), (other / "home-link").c_str()), 0);
    // HOME names a link to the home folder; Home must give the resolved real path.
    setenv("HOME", (other / "home-link").c_str(), 1);
    char *real = realpath(home.Home().c_str(), nullptr);
    // realpath allocates its result with malloc, hence the free below.
    EXPECT_EQ(FileItem::Home()->NativePath(), real);
    EXPECT_TRUE(FileItem::Home()->IsFolder());
    free(real);
}

TEST(FileItem, VolumeReferenceNumbers) {
    // The startup volume's number is the one the volume list gives for "/", when "/" is a volume.
    const int32_t startup = FileItem::StartupVolume()->VolumeRefNum();
    // The startup volume's number is 0 or below.
    EXPECT_LE(startup, 0);
    EXPECT_EQ(FileItem("/etc").VolumeRefNum(), startup);  // same file system on ordinary machines
    // A missing item gives 0, as does an item on a file system with no volume, like /proc.
    EXPECT_EQ(FileItem("/no/such/item").VolumeRefNum(), 0);
    EXPECT_EQ(FileItem("/proc/self").VolumeRefNum(), 0);  // no volume
}
