// The deleted-item search over 10,000 entries in the home items folder's "Deleted" against
// trash-cli's trash-list over 10,000 items trashed with trash-put, both in one temporary HOME,
// and against a raw read of the same entries (list "Deleted"; lstat each entry, open, read and
// close its record), on every core and again pinned to one processor (the raw read is on one
// thread either way). Prints the ratios, the search's time per 1,000 entries and the core count.
// Run it through bench/search_vs_trash_list.sh, which installs trash-cli.
#include "BenchSupport.h"
#include "DeletedEntriesSupport.h"

#include "model/DeletedSearch.h"

#include <dirent.h>
#include <sched.h>

#include <optional>
#include <thread>

namespace {

constexpr int kEntries = 10000;

std::string gHome;

// Runs the command without a shell, its output thrown away; answers its exit status.
int SpawnQuietly(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// 10,000 files trashed with trash-put, a thousand at a time.
bool TrashWithTrashCli() {
    const std::string work = gHome + "/work";
    mkdir(work.c_str(), 0700);
    for (int batch = 0; batch < kEntries / 1000; ++batch) {
        std::vector<std::string> command = {"trash-put"};
        for (int i = 0; i < 1000; ++i) {
            const std::string file = work + "/file" + std::to_string(batch * 1000 + i);
            bench::WriteBytes(file, "contents\n");
            command.push_back(file);
        }
        if (SpawnQuietly(command) != 0) return false;
    }
    return true;
}

// Runs the process on one processor while it lives, as `taskset -c <first>` would.
class OneProcessor {
public:
    OneProcessor() {
        sched_getaffinity(0, sizeof myAll, &myAll);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &myAll)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() { sched_setaffinity(0, sizeof myAll, &myAll); }

private:
    cpu_set_t myAll;
};

void BM_DeletedSearch(benchmark::State &state) {
    std::optional<OneProcessor> pinned;
    if (state.range(0) == 1) pinned.emplace();
    for (auto _ : state) {
        model::DeletedSearch search;
        search.Start();
        search.Wait();
        if (!search.Completed() || search.Count() != kEntries) state.SkipWithError("the search missed entries");
    }
}

// The least any search must do: the file-system work on each entry, without parsing.
void BM_RawRead(benchmark::State &state) {
    std::optional<OneProcessor> pinned;
    if (state.range(0) == 1) pinned.emplace();
    const std::string deleted = gHome + "/.TrovemarkItems/Deleted";
    char buffer[8192];
    for (auto _ : state) {
        int records = 0;
        DIR *folder = opendir(deleted.c_str());
        while (dirent *e = folder ? readdir(folder) : nullptr) {
            if (e->d_name[0] == '.') continue;
            const std::string entry = deleted + "/" + e->d_name;
            struct stat st;
            if (lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            const int fd = open((entry + "/" + e->d_name + ".plist").c_str(), O_RDONLY);
            if (fd < 0) continue;
            records += read(fd, buffer, sizeof buffer) > 0;
            close(fd);
        }
        if (folder) closedir(folder);
        if (records != kEntries) state.SkipWithError("the raw read missed entries");
    }
}

void BM_TrashList(benchmark::State &state) {
    for (auto _ : state)
        if (SpawnQuietly({"trash-list"}) != 0) state.SkipWithError("trash-list failed");
}

// Argument 0: every core; 1: one processor.
BENCHMARK(BM_DeletedSearch)->Name("DeletedSearch")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRead)->Name("RawRead")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeletedSearch)->Name("DeletedSearchOneCore")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRead)->Name("RawReadOneCore")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TrashList)->Name("trash-list")->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps the search's mean time besides the ratio.
class SearchReporter : public bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_name.function_name == "DeletedSearch") mySearch = run.GetAdjustedRealTime();
    }
    void PrintPerThousand() const {
        if (mySearch > 0) std::printf("DeletedSearch per 1,000 entries: %.2f ms\n", mySearch * 1000 / kEntries);
    }

private:
    double mySearch = 0;
};

}  // namespace

int main(int argc, char **argv) {
    gHome = bench::MakeScratchFolder();
    if (gHome.empty()) return 1;
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome + "/.local/share").c_str(), 1);
    const bool ready = bench::MakeDeletedEntries(gHome, kEntries) && TrashWithTrashCli();
    if (ready) {
        benchmark::Initialize(&argc, argv);
        SearchReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        reporter.PrintRatio("DeletedSearch", "trash-list");
        reporter.PrintRatio("DeletedSearch", "RawRead");
        reporter.PrintRatio("DeletedSearchOneCore", "RawReadOneCore");
        reporter.PrintPerThousand();
        std::printf("cores (nproc): %u\n", std::thread::hardware_concurrency());
    } else {
        std::fprintf(stderr, "could not make the entries or trash with trash-put (is trash-cli installed?)\n");
    }
    bench::Spawn({"rm", "-rf", gHome});
    return ready ? 0 : 1;
}
