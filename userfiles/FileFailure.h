// The failures of a user file in words: each sentence is worded here once,
// with the reason the file kept (BinFile::lastReason), for every command,
// the engine and undo alike. The menu's screens word their own.
#pragma once

#include <cstdint>

#include "support/Outcome.h"

namespace rosterix {

class BinFile;

enum class FileStep : uint8_t {
    Open,            // "could not open Users.Bbs: No such file or directory"
    OpenForWriting,  // "could not open UsersTx.Bbs for writing: Permission denied"
    Read,            // "Users.Bbs could not be read whole: Input/output error"
};

// The failure of `step` on the file named `fileName`, with the file's
// reason where it has one (a record cut short at the end has none), and
// `code` for a caller that tells failures apart.
Outcome fileFailure(FileStep step, const char* fileName, const BinFile& file, int code = 0);
// The same with a reason of the caller's ("" for none).
Outcome fileFailure(FileStep step, const char* fileName, const char* reason, int code = 0);

}  // namespace rosterix
