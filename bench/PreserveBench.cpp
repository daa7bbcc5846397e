// Preserving a tree of 10,000 files in 1,000 folders from the Trash against `cp -al` of the
// same tree. Both make one link per file and one folder per folder, the least that any
// hard-link preservation can do; the monitor also starts its thread, walks the Trash and
// writes the record. Prints the ratio of the two mean times at the end.
#include "BenchSupport.h"
#include "TrashMonitor.h"
#include "Utility.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace {

std::string gBase;

std::string Home() {
    return gBase + "/home";
}
std::string TrashFiles() {
    return Home() + "/.local/share/Trash/files";
}
std::string Trashed() {
    return Home() + "/.TrovemarkItems/Trashed";
}

// The entry folder once its record is written, the last step of preserving a folder.
std::string WaitForRecord() {
    for (;;) {
        std::string found;
        if (DIR *dir = opendir(Trashed().c_str())) {
            while (const dirent *e = readdir(dir)) {
                const std::string name = e->d_name;
                if (access((Trashed() + "/" + name + "/" + name + ".plist").c_str(), F_OK) == 0)
                    found = Trashed() + "/" + name;
            }
            closedir(dir);
        }
        if (!found.empty()) return found;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_Monitor(benchmark::State &state) {
    for (auto _ : state) {
        auto monitor = std::make_unique<TrashMonitor>(TrovemarkSettings(), nullptr);
        const std::string entry = WaitForRecord();
        state.PauseTiming();
        monitor.reset();
        Utility::DeleteDirectory(entry);
        state.ResumeTiming();
    }
}

void BM_CpAl(benchmark::State &state) {
    const std::string copy = gBase + "/copy";
    for (auto _ : state) {
        bench::Spawn({"cp", "-al", TrashFiles() + "/tree", copy});
        state.PauseTiming();
        bench::Spawn({"rm", "-rf", copy});
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Monitor)->Name("TrashMonitor")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CpAl)->Name("cp -al")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    gBase = bench::MakeScratchFolder();
    if (gBase.empty()) return 1;
    // The monitor works on the home Trash: this run has a HOME of its own.
    setenv("HOME", Home().c_str(), 1);
    setenv("XDG_DATA_HOME", (Home() + "/.local/share").c_str(), 1);
    bench::Spawn({"mkdir", "-p", TrashFiles(), Home() + "/.local/share/Trash/info"});
    bench::MakeTree(TrashFiles() + "/tree");

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::Spawn({"rm", "-rf", gBase});
    reporter.PrintRatio("TrashMonitor", "cp -al");
    return 0;
}
