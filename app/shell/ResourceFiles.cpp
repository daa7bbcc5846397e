/*
 * Resolves resource names against one folder: the path a test set through UseResourcesFolder when
 * it is not empty, else the model's Resources folder. Each change of that path raises a counter
 * that callers caching files compare with.
 */
#include "ResourceFiles.h"

#include "Pictures.h"

#include <model/MoreFolders.h>

#include <Errors.h>

namespace shell::resources {
namespace {

QString gFolderOverride;
uint64_t gGeneration = 0;

std::shared_ptr<framework::FileItem> Folder() {
    if (!gFolderOverride.isEmpty())
        return framework::FileItem::FromPath(gFolderOverride, framework::FileItem::kPOSIXPath);
    return model::MoreFolders::ResourcesFolder();
}

}  // namespace

std::shared_ptr<framework::FileItem> File(const QString &name) {
    const auto folder = Folder();
    // A missing folder answers null; a child that cannot be made throws instead.
    if (!folder || !folder->Exists()) return nullptr;
    auto file = folder->Child(name);
    if (!file) throw framework::NilObjectException();
    return file;
}

uint64_t Generation() { return gGeneration; }

}  // namespace shell::resources

namespace shell::testing {

void UseResourcesFolder(const QString &path) {
    resources::gFolderOverride = path;
    ++resources::gGeneration;
}

}  // namespace shell::testing
