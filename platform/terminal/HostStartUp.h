// The start-up that the terminal host and the command host share: the
// standard descriptors made safe, the user-file directory resolved, held and
// checked, the journal chosen, and the host data block published.
#pragma once

#include <string>

#include "host/HostServices.h"
#include "platform/journal/SqliteJournal.h"
#include "platform/terminal/CommandLine.h"
#include "platform/terminal/UserCount.h"

namespace rosterix {

// Opens /dev/null in each of descriptors 0 to 2 that is closed, so that no
// file or pipe the program opens later takes one of them: the wake-up pipe in
// descriptor 0 would be read as the keyboard, a user file in descriptor 1
// would receive the screen. False when /dev/null cannot be opened.
bool openNullOnClosedStandardDescriptors();
// The same, false said on standard error.
bool standardDescriptorsOpen();

// The user-file directory as the sysop gave it, resolved (nativePath) and
// held open from here to the end of the run (holdUserDirectory): a directory
// renamed or moved into its place meanwhile changes no file the run uses.
class HeldDirectory {
public:
    explicit HeldDirectory(const std::string& given);
    ~HeldDirectory();
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

    // The string the host holds it under and gives the module.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whether the module can be run on the user files of `directory` (as the
// sysop gave it, for the messages), found at `resolved` (its nativePath, the
// string the host holds it under): false, said why on standard error, for a
// directory that does not exist or is no directory, one without a Users.Bbs
// (in any letter case), and a Users.Bbs of more than MaxUserRecords records
// (unless `oversizedIsFinding`: check reports that itself). With `counted`,
// the count it made goes there, for publishHostData.
bool userDirectoryUsable(const std::string& directory, const std::string& resolved, bool oversizedIsFinding = false,
                         UserRecordCount* counted = nullptr);

// The journal the options choose for the held directory at `directory`.
JournalChoice journalOfRun(const std::string& directory, const TerminalOptions& options);

// Fills the data block: the directory, the journal or why there is none,
// and the count of user records, counted again whenever the module asks.
// `directory` and `journal` stay the caller's and must outlive the run.
// With `counted`, the first count is that one (made by userDirectoryUsable
// just before), not made again.
void publishHostData(HostData& data, const std::string& directory, const JournalChoice& journal,
                     const UserRecordCount* counted = nullptr);

}  // namespace rosterix
