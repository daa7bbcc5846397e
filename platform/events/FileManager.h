// Revealing an item in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus, which opens the item's folder with the item selected and brings the file
// manager to the front. The call is sent and never awaited: a file manager that is slow to
// start, or absent, never holds up the caller.
#pragma once

#include <string>

namespace events {

// Sends the request for the item at the absolute path; false when it could not be sent (no
// session bus, or a path that is not absolute).
bool RevealInFileManager(const std::string &path);

}  // namespace events
