#include "ProcessEntry.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace processes {

namespace {

std::string ReadProcFile(pid_t pid, const char *name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The first number of the "Uid:" line: the real user id; effective, saved and file-system ids follow.
std::optional<uid_t> RealUID(const std::string &status) {
    const size_t line = status.find("\nUid:");
    if (line == std::string::npos) return std::nullopt;
    std::istringstream ids(status.substr(line + 5));
    uid_t uid = 0;
    return ids >> uid ? std::optional<uid_t>(uid) : std::nullopt;
}

}  // namespace

std::optional<ProcessEntry> ReadProcessEntry(pid_t pid) {
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so it runs to the
    // last ')'. The fields after it are numbered from 3 (state) to 22 (start time) and on.
    const std::string stat = ReadProcFile(pid, "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    const auto uid = RealUID(ReadProcFile(pid, "status"));
    if (open == std::string::npos || close == std::string::npos || close < open || !uid) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    constexpr size_t kState = 0, kStartTime = 22 - 3;
    if (fields.size() <= kStartTime) return std::nullopt;
    ProcessEntry entry{pid, stat.substr(open + 1, close - open - 1), 0, *uid,
                       fields[kState] == "Z" || fields[kState] == "X"};
    const std::string &start = fields[kStartTime];
    if (std::from_chars(start.data(), start.data() + start.size(), entry.startTime).ec != std::errc()) return std::nullopt;
    return entry;
}

std::optional<std::string> ReadProcessName(pid_t pid) {
    std::string name = ReadProcFile(pid, "comm");
    if (name.empty()) return std::nullopt;
    name.pop_back();  // the newline the kernel adds
    return name;
}

}  // namespace processes
