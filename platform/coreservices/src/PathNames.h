// Splitting and joining POSIX paths the way the moves need them.
#pragma once
#include <string>
#include <utility>

namespace coreservices {

// The folder and the last name of a path, trailing slashes ignored:
// "a/b/" gives ("a", "b"), "b" gives (".", "b"), "/b" gives ("/", "b").
std::pair<std::string, std::string> SplitPath(std::string path);
// A name of one folder entry: not empty, not "." or "..", without "/".
bool IsSingleComponent(const std::string &name);
std::string JoinPath(const std::string &folder, const std::string &name);

}  // namespace coreservices
