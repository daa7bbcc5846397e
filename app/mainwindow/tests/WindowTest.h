// What the window's tests share: the window as the program makes it (through the shell's
// MainWin, with the menu bar), opened as at start-up, in the test's own HOME with the
// bundle's pictures and sounds (played to ALSA's null device), and gone after each test.
#pragma once

#include "MainToolbar.h"
#include "MainWin.h"

#include "controls/SettingsPanel.h"
#include "shell/MainWindow.h"
#include "shell/Pictures.h"
#include "shell/Preferences.h"
#include "shell/Sound.h"

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace mainwindowtest {

using mainwindow::MainWin;
namespace Preferences = shell::Preferences;

// A pill button takes its own height when it is first polished.
constexpr int kPillHeight = 18;

inline void Spin(int ms) { QTest::qWait(ms); }

// Spins the event loop until the predicate holds. The bound is no pace: a sanitizer build beside
// other suites plays a page's animation many times slower than its length.
inline bool SpinUntil(const std::function<bool()> &predicate, int ms = 20000) { return QTest::qWaitFor(predicate, ms); }

// Where a control stands in window coordinates: from the top left of the content area, under
// the menu bar and the toolbar.
inline QRect Designed(const MainWin &window, const QWidget *control) {
    return {control->mapTo(window.centralWidget(), QPoint(0, 0)), control->size()};
}

// The height of the menu bar and toolbar above the content area.
inline int Chrome(const MainWin &window) { return window.centralWidget()->mapTo(&window, QPoint(0, 0)).y(); }

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::QtTestApplication();
        shell::testing::UseResourcesFolder(TM_BUNDLE_DIR "/Contents/Resources");
        shell::testing::UseSoundDevice("null");
        shell::SetMainWinFactory([] { return &MainWin::Shared(); });
    }

    void SetUp() override { Preferences::Initialize(); }

    void TearDown() override {
        CloseWindow();
        Preferences::Release();
    }

    // The window as the program makes it, not yet shown.
    static MainWin &Window() { return static_cast<MainWin &>(shell::MainWin()); }

    // Shown as at start-up, with its first page applied and fitted.
    static MainWin &Opened() {
        MainWin &window = Window();
        window.Show();
        EXPECT_TRUE(SpinUntil([&] { return window.isVisible() && window.Panel()->CurrentPage() && !window.Panel()->IsBusy(); }));
        SpinPastFitting();
        return window;
    }

    static void CloseWindow() {
        // Its own top-level children (menus, pop-ups) go with it.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *main = qobject_cast<MainWin *>(window)) return delete main;
    }

    // Runs until the panel has applied a page.
    static void ShowPage(MainWin &window, const std::function<void()> &click) {
        QSignalSpy changed(window.Panel(), &controls::SettingsPanel::Change);
        click();
        EXPECT_TRUE(SpinUntil([&] { return changed.count() > 0 && !window.Panel()->IsBusy(); }));
        SpinPastFitting();
    }

    // A page shown fits its controls by a 1 ms timer; one started later runs after it.
    static void SpinPastFitting() {
        QTimer after;
        after.setSingleShot(true);
        after.start(1);
        EXPECT_TRUE(SpinUntil([&] { return !after.isActive(); }));
    }

    static void ClickTool(MainWin &window, QAction *item) {
        auto *button = qobject_cast<QToolButton *>(window.ToolbarButtons()->widgetForAction(item));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::string PrefsFile() const { return myHome.Home() + "/.local/share/Trovemark/Trovemark.xml"; }

    testsupport::TempHome myHome;
};

}  // namespace mainwindowtest
