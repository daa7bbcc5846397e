// Application bundles opened as the desktop opens an application.
#pragma once

#include <string>

namespace processes {

// Starts the program of the application bundle (Name.app) detached, in a session of its own,
// unless the application of its identifier runs already; false when the folder is no
// application bundle with an identifier and a program, or it could not start.
bool LaunchBundle(const std::string &bundle);

}  // namespace processes
