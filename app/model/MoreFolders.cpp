/*
 * Takes the running executable's path, climbs two folders to Contents and names a child there. A
 * nil at any step throws NilObjectException.
 */
#include "MoreFolders.h"

#include "TrovemarkUtils.h"

#include <Errors.h>

#include <QCoreApplication>

namespace model::MoreFolders {
namespace {

std::shared_ptr<framework::FileItem> ContentsChild(const QString &name) {
    // applicationFilePath needs the application object, so its absence is reported before any path
    // is read.
    if (!QCoreApplication::instance()) throw framework::NilObjectException();
    using framework::NotNil;
    const auto executable =
        TrovemarkUtils::PathToFolderItem(QCoreApplication::applicationFilePath(), framework::FileItem::kPOSIXPath);
    return NotNil(NotNil(NotNil(executable).Parent()).Parent()).Child(name);
}

}  // namespace

std::shared_ptr<framework::FileItem> ResourcesFolder() { return ContentsChild("Resources"); }

std::shared_ptr<framework::FileItem> FrameworksFolder() { return ContentsChild("Frameworks"); }

}  // namespace model::MoreFolders
