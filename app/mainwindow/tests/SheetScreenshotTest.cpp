// The sheets on an X server of the test's own (Xvfb), used through real X input (xdotool);
// screenshots of them are kept in the build folder's test-artefacts/mainwindow.
#include "UninstallSheet.h"
#include "VolumeSheet.h"

#include "SheetTestSupport.h"
#include "SettledPicture.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

namespace {

// TM_BINARY_DIR is a string literal, joined with the suffix at compile time.
const QString kArtefacts = TM_BINARY_DIR "/test-artefacts/mainwindow";

// Clicks the middle of the control with the X server's pointer.
void Click(const QWidget *control) {
    // Global coordinates are needed because xdotool moves the server's pointer over the whole
    // screen; with --sync, it waits for the pointer to arrive before it clicks button 1.
    const QPoint at = control->mapToGlobal(control->rect().center());
    const CommandResult result = Run({"xdotool", "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    // A failed ASSERT returns only from Click, so the test goes on after it.
    ASSERT_EQ(result.status, 0) << result.output;
}

// Events are processed on each poll, so the effects of the X clicks reach the widgets while it
// waits; it answers whether the predicate came to hold.
bool Pump(const std::function<bool()> &predicate) {
    return WaitUntil([&] {
        QApplication::processEvents();
        return predicate();
    });
}

// The whole screen as the X server shows it, once the sheet is drawn in it.
void Screenshot(const QString &name, const QWidget *sheet) {
    // The check crops the screen to the sheet's rectangle in global coordinates, so the sheet's
    // own area decides whether the picture is drawn.
    const testsupport::PictureCheck shows = [sheet](const QImage &screen) {
        return testsupport::Drawn(screen.copy(QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size())));
    };
    QDir().mkpath(kArtefacts);
    const QImage shot = testsupport::SettledPicture(
        [] {
            QApplication::processEvents();
            // Window 0 is the root window, which is the whole X screen; events are processed
            // before each grab so that pending paints land first.
            return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        },
        {}, shows);
    EXPECT_TRUE(testsupport::KeptPicture(shot, (kArtefacts + "/" + name).toStdString(), shows));
}

class SheetScreenshotTest : public ::testing::Test {
protected:
    // One server for the program: its Qt application lives as long.
    static void SetUpTestSuite() {
        // As a function-local static, the server starts only once and stays up for every later
        // test.
        static VirtualDisplay display(1280, 1024);
        setenv("DISPLAY", display.Name().c_str(), 1);  // for Qt and xdotool
        // xcb makes Qt draw on that X server.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        sheettest::StartApplication();
    }
    void SetUp() override {
        myWindow.setObjectName("MainWin");
        myWindow.setGeometry(60, 60, 620, 420);
        myWindow.show();
        // The window must be exposed before mapToGlobal and the screenshots can rely on where it
        // is shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&myWindow));
    }

    TempHome myHome;
    TempDir myVolume{"trovemark-volume"};
    QWidget myWindow;
};

TEST_F(SheetScreenshotTest, TheVolumeSheetWarnsWhenProtectionGoesOff) {
    const std::string items = myVolume / (".Trovemark/" + std::to_string(getuid()));
    WriteItem(items + "/Deleted/E/item", "x");
    auto settings = std::make_shared<model::TrovemarkSettings>(std::make_shared<framework::FileItem>(myVolume.Path()));
    settings->SetEnabled(true);
    settings->SetLargeSize(1073741824);
    settings->SetLargeExpiration(1800);
    settings->SetDefaultExpiration(86400);
    // The volume's saved settings have protection on, so the sheet opens with its box checked and
    // the click turns protection off.
    ASSERT_TRUE(settings->Save());

    mainwindow::VolumeSheet sheet(&myWindow);
    bool warned = false;
    // Display runs the sheet modally, so these steps are queued to run inside its loop, and the
    // Cancel click ends it.
    sheettest::WhenShown([&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        Click(sheet.ProtectBox());
        warned = Pump([&] { return !sheet.ProtectBox()->isChecked() && sheet.WarningLabel()->isVisible(); });
        Screenshot("volume-sheet.png", &sheet);
        Click(sheet.CancelButton());
    });
    // After Cancel, Display answers false, and the volume's item is still there.
    EXPECT_FALSE(sheet.Display("Backup Disk", settings));
    EXPECT_TRUE(warned);
    EXPECT_TRUE(Exists(items + "/Deleted/E/item"));
}

TEST_F(SheetScreenshotTest, TheUninstallSheetAsksFirst) {
    // A QPointer is used because Cancel deletes the sheet later; it becomes null once the sheet is
    // gone.
    QPointer<mainwindow::UninstallSheet> sheet = &mainwindow::UninstallSheet::Shared();
    sheet->ShowWithin(&myWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
    Screenshot("uninstall-sheet.png", sheet.data());
    Click(sheet->CancelButton());
    EXPECT_TRUE(Pump([&] {
        // processEvents alone leaves deferred deletions pending, so they are sent explicitly on
        // each poll.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return sheet.isNull();
    }));
}

}  // namespace
