// DeleteDirectory against `rm -rf` on the same tree: 10,000 files in 1,000 folders, made
// afresh for every deletion. Prints the ratio of the two mean times at the end.
#include "BenchSupport.h"
#include "TrovemarkUtils.h"

namespace {

std::string gBase;

void DeleteWithLibrary(const std::string &path) { DeleteDirectory(path.c_str()); }
void DeleteWithRm(const std::string &path) { bench::Spawn({"rm", "-rf", path}); }

template <void (*Delete)(const std::string &)>
void BM_Delete(benchmark::State &state) {
    const std::string tree = gBase + "/tree";
    for (auto _ : state) {
        state.PauseTiming();
        bench::MakeTree(tree);
        state.ResumeTiming();
        Delete(tree);
        state.PauseTiming();
        if (access(tree.c_str(), F_OK) == 0) state.SkipWithError("the tree was not deleted");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Delete<DeleteWithLibrary>)->Name("DeleteDirectory")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Delete<DeleteWithRm>)->Name("rm -rf")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
    gBase = bench::MakeScratchFolder();
    if (gBase.empty()) return 1;
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::Spawn({"rm", "-rf", gBase});
    reporter.PrintRatio("DeleteDirectory", "rm -rf");
    return 0;
}
