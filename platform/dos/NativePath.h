// The native path of a directory or file as the DOS calls find it, and the
// user-file directory a host holds open for its run.
//
// The hosts resolve the user-file directory once with nativePath and hold it
// with holdUserDirectory, so that the user files and the journal always name
// the same directory: the one that was there at the start, wherever it is
// renamed to and whatever is moved into its place while the run goes on.
#pragma once

#include <string>

namespace rosterix {

// Each part by its exact name where it exists, else by the one that differs
// only in letter case; the path as given where a part of it does not exist.
// Always by name, also under a held directory.
std::string nativePath(const std::string& dosPath);

// Opens directory (resolved as nativePath does) and holds it until
// releaseUserDirectory or the next hold. Until then every path the DOS
// primitives are given that is directory exactly as passed here, or begins
// with it and a separator, is looked up below the held descriptor: the
// opens, the creates and the case-blind search of a name. The module keeps
// building its paths from the host's string (host/Dos.h takes paths), so the
// string is what maps them; directory should be the very string the host
// hands the module as its user directory. An empty string holds the current
// directory, and every relative path is then under it. False, with nothing
// held and paths taken by name, when it cannot be opened (it is missing or no
// directory).
bool holdUserDirectory(const std::string& directory);

// Closes the held directory; paths are taken by name again.
void releaseUserDirectory();

// The held directory's descriptor (close-on-exec), or -1 when none is held;
// it stays the layer's, for the journal to find its directory by.
int heldUserDirectory();

}  // namespace rosterix
