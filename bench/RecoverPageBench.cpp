// The Recover page at 10,000 and at 100,000 deleted items, measured side by side in one run
// over one temporary HOME:
// - Catalogue/<n>: the search alone, which finds and reads the items;
// - RecoverPage/<n>: a press of the refresh button until every row is listed, sorted by the
//   current column (Date Deleted, newest first) and the rows shown painted, the search's poll
//   without its half-second wait. Its time less the catalogue's is the list's own work;
// - Sort/<column> at 100,000: a click on a heading, sorting the list by that column, then a
//   second click reversing it, with several rows selected;
// then the resident memory of the window with 100,000 items listed. Prints the list's work
// against the catalogue for each size and the machine's core count.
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

#include <fstream>
#include <thread>

namespace {

int gEntries = 0;  // the entries in "Deleted" now

// Keeps each benchmark's mean time, in its unit.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) myTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    double Time(const std::string &name) const {
        const auto found = myTimes.find(name);
        return found == myTimes.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> myTimes;
};

mainwindow::MainWin &Window() { return mainwindow::MainWin::Shared(); }

void BM_Catalogue(benchmark::State &state) {
    for (auto _ : state) {
        model::DeletedSearch search;
        search.Start();
        search.Wait();
        if (!search.Completed() || search.Count() != gEntries) state.SkipWithError("the search missed entries");
    }
}

void BM_RecoverPage(benchmark::State &state) {
    mainwindow::MainWin &window = Window();
    for (auto _ : state) {
        window.RefreshButton_Action(window.RefreshButton());
        // The poll, without its half-second wait.
        while (window.CountLabel()->isHidden()) {
            QApplication::processEvents();
            window.SearchCompletedTimer_Action(window.SearchCompletedTimer());
        }
        window.ItemBox()->repaint();
        if (window.ItemBox()->topLevelItemCount() != gEntries) state.SkipWithError("the page missed entries");
    }
}

// One click on the column's heading sorts by it; the next one reverses it.
void BM_Sort(benchmark::State &state) {
    mainwindow::Listbox *box = Window().ItemBox();
    const int column = int(state.range(0));
    for (int row = 0; row < box->topLevelItemCount(); row += 1000) box->topLevelItem(row)->setSelected(true);
    const qsizetype selected = box->selectedItems().size();
    for (auto _ : state) {
        Window().ItemBox_SortColumn(box, column);
        box->SetColumnSortDirection(column, -box->ColumnSortDirection(column));
        box->repaint();
        if (box->selectedItems().size() != selected) state.SkipWithError("the selection was lost");
    }
}

double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Runs the catalogue and the page at the current count.
void RunAt(int entries, TimesReporter &reporter) {
    const std::string n = std::to_string(entries);
    benchmark::RegisterBenchmark(("Catalogue/" + n).c_str(), BM_Catalogue)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark(("RecoverPage/" + n).c_str(), BM_RecoverPage)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
}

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
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    bool ready = true;
    for (const int entries : {10000, 100000}) {
        ready = bench::MakeDeletedEntries(home, entries - gEntries, gEntries);
        if (!ready) break;
        gEntries = entries;
        RunAt(entries, reporter);
    }
    if (ready) {
        for (const int column : {0, 1, 2, 3})
            benchmark::RegisterBenchmark(("Sort/" + std::to_string(column)).c_str(), BM_Sort)
                ->Arg(column)->Unit(benchmark::kMillisecond)->Iterations(6);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("cores (nproc): %u\n", std::thread::hardware_concurrency());
        for (const char *n : {"10000", "100000"}) {
            const double catalogue = reporter.Time(std::string("Catalogue/") + n);
            const double page = reporter.Time(std::string("RecoverPage/") + n);
            std::printf("%s items: catalogue %.1f ms, page %.1f ms, the list's own work / catalogue: %.2f\n", n,
                        catalogue, page, catalogue > 0 ? (page - catalogue) / catalogue : 0);
        }
        std::printf("resident with 100,000 items listed: %.0f MB\n", ResidentMegabytes());
    } else {
        std::fprintf(stderr, "could not make the entries\n");
    }
    benchmark::Shutdown();
    bench::Spawn({"rm", "-rf", home});
    return ready ? 0 : 1;
}
