// Folders of the application's own bundle, found from the running executable wherever the
// bundle lies: X.app/Contents/MacOS/X gives X.app/Contents/Resources and .../Frameworks.
// Whether they exist is for the caller to test. NilObjectException when there is no
// application object or the executable has no two folders above it.
#pragma once

#include <FileItem.h>

#include <memory>

namespace model::MoreFolders {

std::shared_ptr<framework::FileItem> ResourcesFolder();  // holds TrovemarkAgent.app, pictures, sounds
std::shared_ptr<framework::FileItem> FrameworksFolder();  // holds the update framework

}  // namespace model::MoreFolders
