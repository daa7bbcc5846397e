// Prints the bundle folders as the running program finds them, one per line; copied into a
// bundle by the test, so that it runs from there.
#include "model/MoreFolders.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    std::printf("%s\n%s\n", model::MoreFolders::ResourcesFolder()->NativePath().c_str(),
                model::MoreFolders::FrameworksFolder()->NativePath().c_str());
    return 0;
}
