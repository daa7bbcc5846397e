// What the update tests share: the framework's library of the build bound by name, bundles
// whose Info.plist names a feed, and the updater's window as a person sees it.
#pragma once

#include <Sparkle/SUUpdater.h>

#include <SoftLink.h>
#include <TestSupport.h>

#include <QString>

#include <map>
#include <string>

class QDialog;

namespace sparkletest {

// Trovemark.app/Contents/Frameworks/Sparkle.framework of the build.
std::string BuiltFramework();
// Its library, opened once; TM_SOFT(sparkletest::Library(), SUUpdaterCreate)().
const framework::SoftLibrary &Library();

// <folder>/<name>.app with Contents/Info.plist holding these string entries.
std::string MakeBundle(const std::string &folder, const std::string &name, const std::map<std::string, std::string> &info);

// The updater's window while it is shown, else null; its texts and whether it offers a page.
QDialog *ShownWindow();
std::string Heading();
std::string Detail();
bool OffersPage();
// Keeps a picture of the shown window as <build>/test-artefacts/sparkle/<name>.png.
void SaveScreenshot(const std::string &name);

}  // namespace sparkletest
