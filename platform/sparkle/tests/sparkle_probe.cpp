// The application's side of the update framework in a program of its own, so that a test can
// put it in a bundle of its choice: sparkle_probe <Sparkle.framework folder>. It loads the
// framework, makes the updater of its own bundle, runs an interactive check and prints what the
// window says in the end: one line for the heading, one for the detail.
#include "SparkleTestSupport.h"

#include <BusSupport.h>

#include <SUUpdaterMBS.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) return 2;
    if (!sparkle::SUUpdaterMBS::LoadFramework(framework::FileItem::FromPath(argv[1], framework::FileItem::kPOSIXPath))) {
        std::puts("not loaded");
        return 1;
    }
    sparkle::SUUpdaterMBS updater;
    updater.checkForUpdates();
    testsupport::PumpUntil([] { return sparkletest::Heading() != "Checking for updates..."; });
    std::printf("%s\n%s\n", sparkletest::Heading().c_str(), sparkletest::Detail().c_str());
    return 0;
}
