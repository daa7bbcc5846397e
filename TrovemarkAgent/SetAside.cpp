#include "SetAside.h"

#include "AgentClock.h"
#include "PathChecks.h"
#include "TrashMonitor.h"
#include "TreeWalk.h"
#include "Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utility {

bool SetAside(int folder, const std::string &name, const std::string &deleted, const std::string &itemPath) {
    CreateDirectory(deleted);
    if (!IsOwnFolder(deleted)) return false;
    const std::string uuid = TrashMonitor::GenerateUUID(), entry = deleted + "/" + uuid;
    if (mkdir(entry.c_str(), S_IRWXU) != 0) return false;
    // Into a folder just made, of a name of its own: nothing can stand there (FUSE volumes refuse
    // renameat2's flags).
    if (renameat(folder, name.c_str(), AT_FDCWD, (entry + "/" + name).c_str()) != 0) {
        rmdir(entry.c_str());
        return false;
    }
    struct stat st;
    TrovemarkData record;
    record.SetName(name);
    if (lstat((entry + "/" + name).c_str(), &st) == 0) {
        record.SetNodeID(static_cast<uint32_t>(st.st_ino));
        record.SetDirectory(S_ISDIR(st.st_mode));
    }
    record.SetSize(SizeOf(entry + "/" + name));
    record.SetOriginal(itemPath);
    record.SetDateDeleted(AgentClock::Now());
    record.Save(entry + "/" + uuid + ".plist");
    return true;
}

double SizeOf(const std::string &path) {
    class Sizer : public treewalk::Visitor {
    public:
        void Item(const treewalk::Entry &entry) override {
            if (!S_ISLNK(entry.st.st_mode) && entry.st.st_size > 0) size += static_cast<double>(entry.st.st_size);
        }
        // A kept folder has its source's mode, which may not let it be listed.
        mode_t OpenUp(const treewalk::Entry &) override { return S_IRUSR | S_IXUSR; }
        double size = 0.0;
    } sizer;
    treewalk::Walk(AT_FDCWD, path, sizer);
    return sizer.size;
}

}  // namespace Utility
