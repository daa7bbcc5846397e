// What the benchmarks share: a scratch folder, the tree of 10,000 files in 1,000 folders that
// they time, running a reference command, and the ratio of two benchmarks' mean times.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

// A new folder under $TMPDIR (or /tmp); empty when none can be made.
inline std::string MakeScratchFolder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trovemark-bench.XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Runs the command without a shell and waits for it.
inline void Spawn(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

// 10 top folders holding 99 folders each: 1,000 folders with 10 small files in each.
inline void MakeTree(const std::string &root) {
    constexpr int kFolders = 1000;
    constexpr int kFilesPerFolder = 10;
    mkdir(root.c_str(), 0755);
    int made = 0;
    for (int top = 0; made < kFolders; ++top) {
        const std::string topFolder = root + "/" + std::to_string(top);
        for (int sub = -1; sub < kFolders / 10 - 1 && made < kFolders; ++sub, ++made) {
            const std::string folder = sub < 0 ? topFolder : topFolder + "/" + std::to_string(sub);
            mkdir(folder.c_str(), 0755);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const int fd = open((folder + "/file" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT, 0644);
                (void)!write(fd, "contents\n", 9);
                close(fd);
            }
        }
    }
}

// Reports as usual and keeps each benchmark's mean real time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) myTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Prints "<ours> / <reference> time ratio: r" when both ran.
    void PrintRatio(const std::string &ours, const std::string &reference) const {
        const auto a = myTimes.find(ours), b = myTimes.find(reference);
        if (a != myTimes.end() && b != myTimes.end() && b->second > 0)
            std::printf("%s / %s time ratio: %.2f\n", ours.c_str(), reference.c_str(), a->second / b->second);
    }

private:
    std::map<std::string, double> myTimes;
};

}  // namespace bench
