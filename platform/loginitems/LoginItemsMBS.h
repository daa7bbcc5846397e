// The user's login items as an indexed list from 0, read when the object is made. A login
// item is an XDG autostart entry: a desktop file in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart) that the desktop runs when the user logs in.
#pragma once

#include <string>
#include <vector>

namespace loginitems {

class LoginItemsMBS {
public:
    LoginItemsMBS();

    int Count() const { return int(myEntries.size()); }
    // The item's name: its desktop file's name without ".desktop" ("TrovemarkAgent.app" for
    // the item AddFile makes of the agent's bundle); empty outside the list.
    std::string Name(int index) const;
    // The name the desktop shows: the entry's Name, in the user's language where it has one;
    // empty outside the list or when the file cannot be read.
    std::string DisplayName(int index) const;
    // Deletes the item's desktop file; the items after it move down by one.
    bool Remove(int index);
    // Adds the file as an item that the desktop starts (not hidden): an application bundle by
    // its program, any other executable file by itself. An item of the same name is replaced.
    bool AddFile(const std::string &file);

private:
    std::string Path(int index) const;

    std::string myFolder;
    std::vector<std::string> myEntries;  // desktop file names, in order of name
};

}  // namespace loginitems
