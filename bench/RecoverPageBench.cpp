// The Recover page filled from 10,000 deleted items (its search, then the list refilled, sorted
// by date and painted, as the refresh button asks) against the search alone, in one run over
// one temporary HOME; prints both times and their ratio: what the page adds to the search.
#include "BenchSupport.h"
#include "DeletedEntriesSupport.h"

#include "Listbox.h"
#include "MainWin.h"
#include "model/DeletedSearch.h"
#include "shell/MainWindow.h"
#include "shell/Pictures.h"
#include "shell/Preferences.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kEntries = 10000;

// A finished search; nil when it missed entries.
std::unique_ptr<model::DeletedSearch> Search() {
    auto search = std::make_unique<model::DeletedSearch>();
    search->Start();
    search->Wait();
    return search->Completed() && search->Count() == kEntries ? std::move(search) : nullptr;
}

void BM_Search(benchmark::State &state) {
    for (auto _ : state)
        if (!Search()) state.SkipWithError("the search missed entries");
}

void BM_RecoverPage(benchmark::State &state) {
    mainwindow::MainWin &window = mainwindow::MainWin::Shared();
    for (auto _ : state) {
        window.RefreshButton_Action(window.RefreshButton());
        // The poll, without its half-second wait.
        while (window.CountLabel()->isHidden()) {
            QApplication::processEvents();
            window.SearchCompletedTimer_Action(window.SearchCompletedTimer());
        }
        window.ItemBox()->repaint();
        if (window.ItemBox()->topLevelItemCount() != kEntries) state.SkipWithError("the page missed entries");
    }
}

BENCHMARK(BM_Search)->Name("DeletedSearch")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecoverPage)->Name("RecoverPage")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
    const std::string home = bench::MakeScratchFolder();
    if (home.empty()) return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    shell::testing::UseResourcesFolder(TM_BUNDLE_DIR "/Contents/Resources");
    shell::SetMainWinFactory([] { return &mainwindow::MainWin::Shared(); });
    shell::Preferences::Initialize();
    shell::MainWin().Show();
    shell::MainWin().SetPageIndex(1);
    const bool ready = bench::MakeDeletedEntries(home, kEntries);
    if (ready) {
        benchmark::Initialize(&argc, argv);
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        reporter.PrintRatio("RecoverPage", "DeletedSearch");
    } else {
        std::fprintf(stderr, "could not make the entries\n");
    }
    bench::Spawn({"rm", "-rf", home});
    return ready ? 0 : 1;
}
