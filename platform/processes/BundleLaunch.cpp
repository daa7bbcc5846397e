#include "BundleLaunch.h"

#include "Workspace.h"

namespace processes {

bool LaunchBundle(const std::string &bundle) {
    const workspace::Application application = workspace::ReadApplication(bundle);
    // Looked for from its own program, the application of that identifier is this bundle.
    return !application.identifier.empty() && !application.program.empty() &&
           workspace::LaunchApplication(application.identifier, application.program);
}

}  // namespace processes
