// What the tests of every subsystem share: temporary folders, a temporary HOME with its own
// freedesktop Trash, running outside commands (trash-cli, python3, mount) and waiting.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR, removed with everything inside when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "trovemark");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return myPath; }
    std::string operator/(const std::string &name) const { return myPath + "/" + name; }

private:
    std::string myPath;
};

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into a temporary folder while the object lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string &Home() const { return myDir.Path(); }
    std::string Trash() const { return Home() + "/.local/share/Trash"; }
    std::string TrashFiles() const { return Trash() + "/files"; }
    std::string ConfigHome() const { return Home() + "/.config"; }

private:
    TempDir myDir{"trovemark-home"};
    std::vector<std::pair<std::string, std::string>> mySaved;
};

struct CommandResult {
    int status = -1;  // exit code, or -1 when it did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs argv directly (no shell), feeding input on standard input.
CommandResult Run(const std::vector<std::string> &argv, const std::string &input = {});

// Polls the predicate until it holds or the time is up; answers its last value.
bool WaitUntil(const std::function<bool()> &predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// Asks the child to end (SIGTERM), waits for it up to `grace`, then kills it (SIGKILL); it is
// reaped either way. A server still starting on a loaded machine may take long to heed the ask.
void EndChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

// The command, run by setpriv so that it is sent `signal` ("TERM", "KILL") when the thread that
// starts it ends, however the test ends: a test killed leaves no server or program behind,
// holding its mount namespace and the sticks mounted there. `options` (taking another account)
// go to the same setpriv, which sets the signal after them, since a change of user clears it.
std::vector<std::string> EndingWithTest(const std::string &signal, const std::vector<std::string> &command,
                                        const std::vector<std::string> &options = {});
// Pointers to the words, ending with a null one, for the exec and spawn calls.
std::vector<char *> Argv(std::vector<std::string> &words);

void WriteFile(const std::string &path, const std::string &contents);
std::string ReadFile(const std::string &path);
// Whether SIGTERM is in the process's set of that name: "SigCgt" (caught: it has a handler of its
// own, else SIGTERM ends it even while stopped) or "SigIgn" (ignored).
bool SigtermIn(pid_t pid, const std::string &set);
// For a program started while one of its threads will wait on a hung file system: the
// environment ("NAME=value") that turns off LeakSanitizer's check at its exit, which stops every
// thread first and so would wait as long as that one (nothing outside a sanitizer build).
std::vector<std::string> NoLeakCheckAtExit();
bool Exists(const std::string &path);  // lstat: a dangling link exists too
void MakeDirs(const std::string &path);
// Makes the folders above the path, writes the file and answers its path.
std::string WriteItem(const std::string &path, const std::string &contents);

// Folder names, each `length` bytes long, whose joined path is longer than `bytes`: a tree
// deeper than the kernel takes as one path (4,096 bytes) when bytes is that.
std::vector<std::string> DeepFolders(size_t bytes, size_t length = 200);
// Makes the chain of folders inside `top` (made when missing) one folder at a time and writes the
// file at its bottom; false when it could not.
bool WriteDeep(const std::string &top, const std::vector<std::string> &folders, const std::string &file,
               const std::string &contents);
// The file at the bottom of the chain, read one folder at a time; nothing when it is not there.
std::optional<std::string> ReadDeep(const std::string &top, const std::vector<std::string> &folders,
                                    const std::string &file);

// The inotify watches that the kernel holds for this process, all its inotify instances together.
int InotifyWatches();
// Whether the process holds an inotify watch of the folder.
bool WatchesFolder(pid_t pid, const std::string &folder);
// What of inotify a user may hold only so many of.
enum class InotifyLimit { Watches, Instances };
// Enters a user namespace of its own, in which this user is root (call it in a child), and sets
// how many inotify watches or instances the user may hold there, which it may set again; answers
// why it could not, empty when done.
std::string LimitInotify(InotifyLimit limit, int count);
// Sets that number again, in the namespace entered; false when it cannot.
bool SetInotifyLimit(InotifyLimit limit, int count);

}  // namespace testsupport
