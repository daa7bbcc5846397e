// Items folders as the agent leaves them, for the catalogue's tests and benchmark: entry
// folders in "Deleted", each holding its preserved item and a record written by the agent's
// own TrovemarkData.
#pragma once

#include <cstdint>
#include <string>

namespace deletedentries {

struct Entry {
    std::string name = "item.txt";  // the record's "name", and the preserved item's
    double size = 0;
    uint32_t id = 0;
    double timestamp = 0;  // seconds since 1 January 2001 GMT; 0 writes none
    bool folder = false;  // the preserved item is a folder
    bool preserved = true;  // the preserved item is there
};

// Makes the entry folder (named by a new upper-case UUID) inside `deleted`, made when missing;
// answers the entry folder's path.
std::string WriteEntry(const std::string &deleted, const Entry &entry);
// Now, in seconds since 1 January 2001 GMT.
double Now();

}  // namespace deletedentries
