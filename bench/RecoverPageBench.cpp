// The Recover page's list filled from 10,000 deleted items (the search, then the rows set,
// sorted by date and the view shown and painted) against the search alone, in one run over
// one temporary HOME; prints both times and their ratio: what the list adds to the search.
#include "BenchSupport.h"
#include "DeletedEntriesSupport.h"

#include "DeletedItemModel.h"
#include "model/DeletedSearch.h"

#include <QApplication>
#include <QTreeView>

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
    for (auto _ : state) {
        const auto search = Search();
        if (!search) state.SkipWithError("the search missed entries");
        if (!search) break;
        std::vector<std::shared_ptr<model::DeletedItem>> items;
        items.reserve(size_t(search->Count()));
        for (int32_t i = 0; i < search->Count(); ++i) items.push_back(search->Item(i));
        mainwindow::DeletedItemModel rows;
        rows.SetItems(std::move(items));
        rows.sort(3, Qt::DescendingOrder);
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setModel(&rows);
        view.resize(749, 370);
        view.show();
        view.repaint();
        QApplication::processEvents();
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
