// The native path of a directory or file as the DOS calls find it: each
// part by its exact name where it exists, else by the one that differs only
// in letter case. The hosts resolve the user-file directory once with it, so
// that the user files and the journal always name the same directory.
#pragma once

#include <string>

namespace rosterix {

// The path as given where a part of it does not exist.
std::string nativePath(const std::string& dosPath);

}  // namespace rosterix
