// Preloaded into the programs a test starts (TempHome sets LD_PRELOAD): the password database
// answers the test's account with the test's home, so that what a program keeps in the home the
// database names (the agent's lock folder) goes to the test's home, never the account's real
// one. TM_TEST_PASSWD_HOME names the account and the home ("uid:path"); every other account,
// and the rest of the entry, come from the real database.
#include <dlfcn.h>
#include <pwd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int getpwuid_r(uid_t uid, passwd *entry, char *buffer, size_t size, passwd **found) {
    using Real = int (*)(uid_t, passwd *, char *, size_t, passwd **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
    const int status = real(uid, entry, buffer, size, found);
    const char *test = std::getenv("TM_TEST_PASSWD_HOME");
    if (status != 0 || !*found || !test) return status;
    const char *colon = std::strchr(test, ':');
    if (!colon || std::string(test, colon) != std::to_string(uid)) return status;
    // Kept for the life of the process, as the database's own answers are.
    static const std::string home = colon + 1;
    entry->pw_dir = const_cast<char *>(home.c_str());
    return status;
}
