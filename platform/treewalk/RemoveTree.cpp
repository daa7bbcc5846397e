/*
 * Deletes a tree by walking it with a visitor that unlinks each non-folder when it is met and each
 * folder when the walk leaves it, after its contents.
 */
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

    mode_t OpenUp(const Entry &) override { return myOpenUp ? S_IRWXU : 0; }
    void LeaveFolder(const Entry &entry, int, bool) override { unlinkat(entry.parent, entry.name, AT_REMOVEDIR); }
    void Item(const Entry &entry) override { unlinkat(entry.parent, entry.name, 0); }

private:
    const bool myOpenUp;
};

}  // namespace

void RemoveTree(int at, const std::string &name, bool openUp) {
    Remover remover(openUp);
    // Passes statItems false because unlinking needs only the name, so items whose kind the
    // listing gives are not examined.
    Walk(at, name, remover, false);
}

}  // namespace treewalk
