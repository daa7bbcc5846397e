// What the framework draws or formats for the desktop: file icons (GUI thread only) and the
// short texts of dates.
#include "DateText.h"
#include "FileIcon.h"

#include "QtTestApplication.h"
#include "TestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <thread>

using namespace framework;

namespace {

class FileIconTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::QtTestApplication(); }
};

}  // namespace

TEST_F(FileIconTest, SixteenPixelIconsOfFilesAndFolders) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "notes.txt", "x");
    testsupport::MakeDirs(dir / "folder");
    for (const std::string &path : {dir / "notes.txt", dir / "folder", dir / "missing"}) {
        const QImage icon = FileIcon(path);
        ASSERT_FALSE(icon.isNull()) << path;
        EXPECT_EQ(icon.size(), QSize(16, 16)) << path;
    }
}

// A name that is not UTF-8 is looked up by its bytes: such a folder shows a folder's icon.
TEST_F(FileIconTest, NamesThatAreNotUtf8ShowTheirOwnKind) {
    testsupport::TempDir dir;
    testsupport::MakeDirs(dir / "folder");
    testsupport::MakeDirs(dir / "dossier \xe9");
    testsupport::WriteFile(dir / "notes", "x");
    testsupport::WriteFile(dir / "caf\xe9", "x");
    const QImage folder = FileIcon(dir / "folder"), file = FileIcon(dir / "notes");
    if (folder == file) GTEST_SKIP() << "the desktop draws files and folders alike here";
    EXPECT_EQ(FileIcon(dir / "dossier \xe9"), folder);
    EXPECT_EQ(FileIcon(dir / "caf\xe9"), file);
}

TEST_F(FileIconTest, NoIconOffTheGuiThread) {
    testsupport::TempDir dir;
    QImage icon(1, 1, QImage::Format_ARGB32);
    std::thread([&] { icon = FileIcon(dir.Path()); }).join();
    EXPECT_TRUE(icon.isNull());
}

TEST(DateText, ReadsTheDateOnItsOwnClock) {
    Date date;
    date.SetGMTOffset(0);
    // 1 January 2001 00:00:00 GMT, then shown two hours ahead.
    date.SetTotalSeconds(3061152000.0);
    EXPECT_EQ(WallClock(date), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    date.SetGMTOffset(2);
    EXPECT_EQ(WallClock(date), QDateTime(QDate(2001, 1, 1), QTime(2, 0), Qt::UTC));
    EXPECT_EQ(ShortDate(date), QLocale::system().toString(QDate(2001, 1, 1), QLocale::ShortFormat));
    EXPECT_EQ(ShortTime(date), QLocale::system().toString(QTime(2, 0), QLocale::ShortFormat));
    date.SetGMTOffset(-1);
    EXPECT_EQ(ShortDate(date), QLocale::system().toString(QDate(2000, 12, 31), QLocale::ShortFormat));
}
