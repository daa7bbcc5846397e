// Where the picture and sound accessors find their files: the bundle's Resources folder, or
// the folder a test chose.
#pragma once

#include <FileItem.h>

#include <QString>

#include <cstdint>
#include <memory>

namespace shell::resources {

// The file of that name in the Resources folder; null when there is no Resources folder.
// Errors of finding the folder pass to the caller.
std::shared_ptr<framework::FileItem> File(const QString &name);

// Counts the test's changes of folder: a cache filled under another count is empty.
uint64_t Generation();

}  // namespace shell::resources
