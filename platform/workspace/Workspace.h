// Applications by bundle identifier: finding, launching and knowing whether one runs.
//
// An application is a bundle, a folder "Name.app" with Contents/Info.plist naming its
// CFBundleIdentifier and CFBundleExecutable, the program in Contents/MacOS/. A program
// finds others among the bundles that enclose it (the agent lives inside the application).
#pragma once

#include <string>
#include <vector>

namespace workspace {

// This process's program file.
std::string SelfProgram();

// What the application bundle at the folder says of itself; empty where it says nothing.
struct Application {
    std::string identifier;
    std::string program;  // an executable file in the bundle's MacOS folder
};
Application ReadApplication(const std::string &bundle);

// The bundles enclosing the program file, innermost first (each "…/Name.app").
std::vector<std::string> EnclosingBundles(const std::string &programPath);

// The program of the enclosing bundle with the identifier, or the empty text.
std::string FindApplication(const std::string &bundleID, const std::string &programPath = SelfProgram());

// Starts the application with the identifier, found as FindApplication finds it, detached in
// a session of its own; an application that runs already is not started again. False when
// it runs nowhere and could not be started.
bool LaunchApplication(const std::string &bundleID, const std::string &programPath = SelfProgram());

// The application owns its bundle identifier on the session bus.
bool IsApplicationRunning(const std::string &bundleID);

}  // namespace workspace
