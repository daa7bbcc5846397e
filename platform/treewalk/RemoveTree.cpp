#include "RemoveTree.h"

#include "TreeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace treewalk {

namespace {

class Remover : public Visitor {
public:
    explicit Remover(bool openUp) : myOpenUp(openUp) {}

    Descend EnterFolder(const Entry &entry, int folder, std::vector<std::string> &) override {
        if (myOpenUp && entry.st.st_uid == getuid() && (entry.st.st_mode & S_IRWXU) != S_IRWXU)
            fchmod(folder, (entry.st.st_mode & 07777) | S_IRWXU);
        return Descend::All;
    }
    void LeaveFolder(const Entry &entry, int, bool) override { unlinkat(entry.parent, entry.name, AT_REMOVEDIR); }
    void Item(const Entry &entry) override { unlinkat(entry.parent, entry.name, 0); }

private:
    const bool myOpenUp;
};

}  // namespace

void RemoveTree(int at, const std::string &name, bool openUp) {
    Remover remover(openUp);
    Walk(at, name, remover, false);
}

}  // namespace treewalk
