// A file manager standing in for the desktop's on a test's bus: it owns
// org.freedesktop.FileManager1 and records the items each ShowItems call asks it to show.
#pragma once

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace testsupport {

class FileManagerStandIn {
public:
    // Throws when the name cannot be owned on the bus at the address.
    explicit FileManagerStandIn(const std::string &address);
    ~FileManagerStandIn();
    FileManagerStandIn(const FileManagerStandIn &) = delete;
    FileManagerStandIn &operator=(const FileManagerStandIn &) = delete;

    // The file URIs of each ShowItems call, in the order they came.
    const std::vector<std::vector<std::string>> &Calls() const { return myCalls; }

private:
    void Close();

    GDBusConnection *myConnection = nullptr;
    unsigned myRegistration = 0;
    std::vector<std::vector<std::string>> myCalls;
};

}  // namespace testsupport
