// Sending items back as an ordinary user, whom root's exemptions do not cover: the program drops
// to a throw-away user before anything else (when it runs as root), and each test has a HOME of
// that user's own. Folders of the user's go back whatever their mode and keep it; an item that
// still cannot go back stays listed, and the window says which and why once the run is over.
#include "WindowTest.h"

#include "ChildProcess.h"
#include "DeletedEntries.h"
#include "Listbox.h"
#include "TestMain.h"

#include "controls/PillButton.h"

#include <QLabel>
#include <QMessageBox>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace mainwindowtest;
using namespace testsupport;

constexpr unsigned kUser = 61977;  // no account of the machine's

class SendBackAsUserTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        if (geteuid() == 0) {
            GiveResultsFileTo(kUser, kUser);
            BecomeUser(kUser, kUser);
        }
        // No session bus for a user without an account (its daemon does not start): no agent
        // answers, and the page searches at once, as when the agent is not running.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        WindowTest::SetUpTestSuite();
    }

    void TearDown() override {
        WindowTest::TearDown();
        // What the test made unreadable goes with its HOME.
        testsupport::Run({"chmod", "-R", "u+rwX", myHome.Home()});
    }

    std::string Items() const { return myHome.Home() + "/.TrovemarkItems/Deleted"; }

    // A preserved folder with a file in its inner folder; answers its entry folder.
    std::string DeletedFolder(const std::string &name, mode_t mode, mode_t innerMode) {
        const std::string entry =
            deletedentries::WriteEntry(Items(), {.name = name, .timestamp = deletedentries::Now() - 10, .folder = true});
        const std::string folder = entry + "/" + name;
        WriteFile(folder + "/inside/file", name);
        EXPECT_EQ(chmod((folder + "/inside").c_str(), innerMode), 0);
        EXPECT_EQ(chmod(folder.c_str(), mode), 0);
        return entry;
    }

    static mode_t Mode(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }
};

TEST_F(SendBackAsUserTest, FoldersGoBackWhateverTheirModeAndWhatStaysIsTold) {
    ASSERT_NE(geteuid(), 0u) << "runs as an ordinary user";
    const struct {
        const char *name;
        mode_t mode, inner;
    } folders[] = {
        {"read-only", 0555, 0755},
        {"no access", 0000, 0755},
        {"read-only inside", 0755, 0555},
        {"read-only both", 0555, 0555},
    };
    std::map<std::string, std::string> entries;
    for (const auto &f : folders) entries[f.name] = DeletedFolder(f.name, f.mode, f.inner);
    // An entry folder the user made read-only: its copy cannot leave it.
    const std::string locked = deletedentries::WriteEntry(Items(), {.name = "locked", .timestamp = deletedentries::Now()});
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);

    MainWin &window = Opened();
    window.SetPageIndex(1);
    ASSERT_TRUE(SpinUntil([&] { return window.ItemBox()->isEnabled(); }));
    ASSERT_EQ(window.ItemBox()->topLevelItemCount(), 5);
    window.ItemBox()->selectAll();
    QTest::mouseClick(window.RecoverButton(), Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return window.ItemBox()->isEnabled() && !window.CountLabel()->isHidden(); }, 10000));

    for (const auto &f : folders) {
        SCOPED_TRACE(f.name);
        const std::string trashed = myHome.TrashFiles() + "/" + f.name;
        EXPECT_EQ(Mode(trashed), f.mode) << "back in the Trash with its own mode";
        EXPECT_FALSE(Exists(entries[f.name])) << "its entry folder is gone";
        ASSERT_EQ(chmod(trashed.c_str(), 0755), 0);
        EXPECT_EQ(Mode(trashed + "/inside"), f.inner);
        EXPECT_EQ(ReadFile(trashed + "/inside/file"), f.name);
    }
    EXPECT_EQ(ReadFile(locked + "/locked"), "preserved") << "the copy that could not go stays";
    ASSERT_EQ(window.ItemBox()->topLevelItemCount(), 1);
    EXPECT_EQ(window.ItemBox()->topLevelItem(0)->text(0), "locked");

    QMessageBox *message = window.findChild<QMessageBox *>("StayedItemsMessage");
    ASSERT_NE(message, nullptr) << "not silent";
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "1 item could not be sent back to the Trash.");
    EXPECT_TRUE(message->informativeText().contains(QString::fromUtf8("\u201Clocked\u201D: you are not allowed to move it.")))
        << message->informativeText().toStdString();
}

}  // namespace
