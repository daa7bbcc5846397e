// A kept object that its item holds no more (a file of a kept folder saved over or replaced by a
// namesake, one missing from a folder put back) leaves its entry for "Deleted" as an entry of its
// own, with a record of its own: listed, sent back and expired like any other emptied item. Its
// entry then keeps what the item holds now, and no kept byte is renamed over or dropped.
#pragma once

#include <string>

namespace Utility {

// Moves `name` of the open folder `folder` (of a kept tree) into a new entry of `deleted`,
// recorded as the item that stood at `itemPath`, emptied now. False when it could not be moved
// (it stays where it was); moved, it stays there even when no record can be written yet (a
// full volume: it is recorded later, as any entry of "Deleted" without one).
bool SetAside(int folder, const std::string &name, const std::string &deleted, const std::string &itemPath);
// What a kept item holds: a file's size, or the sum of the file sizes in a folder's tree.
double SizeOf(const std::string &path);

}  // namespace Utility
