// Application bundles opened as the desktop opens an application: Name.app/Contents/Info.plist
// names the program (CFBundleExecutable) in Name.app/Contents/MacOS.
#pragma once

#include <string>

namespace processes {

// The bundle's program; empty when the folder is no application bundle with a program.
std::string BundleProgram(const std::string &bundle);

// Starts the bundle's program detached, in a session of its own, unless the application of
// its identifier runs already; false when it is no application bundle or could not start.
bool LaunchBundle(const std::string &bundle);

}  // namespace processes
