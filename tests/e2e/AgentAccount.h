// An ordinary account made for a test, whose agent the test starts and watches from outside.
#pragma once

#include "AgentProcess.h"
#include "BusSupport.h"
#include "ChildProcess.h"
#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// Runs the command as the account, with its home folder; answers the exit status.
inline int RunAs(const AgentProcess::User &user, std::vector<std::string> argv) {
    const std::string id = std::to_string(user.uid);
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "env",
                               "HOME=" + user.home, "XDG_DATA_HOME=" + user.home + "/.local/share"});
    return testsupport::Run(argv).status;
}

inline void GiveTo(const std::string &path, uid_t uid, mode_t mode) {
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// An account made for the test, with its own home and session bus (the bus lets in only users
// it can look up; the agent keeps its lock in the home its account names). The agent talks
// only to programs of its own user, so the test, another user, watches what it does on the
// volume.
struct Account {
    Account() : account(folder / "home"), user{account.Uid(), folder / "home"} {
        GiveTo(folder.Path(), 0, 0755);  // the way to the home
        MakeDirs(Runtime());
        GiveTo(Runtime(), user.uid, 0700);
        bus.OpenToAllUsers();
    }
    std::string Id() const { return std::to_string(user.uid); }
    // Its runtime folder, which Qt would otherwise make in /tmp under the account's name.
    std::string Runtime() const { return user.home + "/runtime"; }

    TempDir folder{"trovemark-account"};
    ThrowAwayAccount account;
    AgentProcess::User user;
    PrivateBus bus;
};

}  // namespace testsupport
