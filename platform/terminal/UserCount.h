// The host's count of user records: how many 1016-byte records Users.Bbs in
// the user-file directory holds, found through the DOS primitives on the path
// the module's own opens use (userFilePath).
#pragma once

#include <cstdint>
#include <string>

#include "host/HostServices.h"
#include "userfiles/RecordFile.h"

namespace rosterix {

// Record numbers are 16-bit and signed, so a user file can have no more.
constexpr uint32_t MaxUserRecords = MaxRecordCount;

struct UserRecordCount {
    enum class Status {
        Counted,           // records holds the count
        FileMissing,       // no Users.Bbs in the directory: records is 0
        DirectoryMissing,  // the directory itself is not there
        Unreadable,        // Users.Bbs exists but could not be opened or measured
    };
    Status status = Status::FileMissing;
    uint32_t records = 0;  // whole records; a partial last record is not one
};

// Opens Users.Bbs read-only (deny none), seeks to its end and closes it.
UserRecordCount countUserRecords(const std::string& directory);

// Puts the count of Users.Bbs in directory into the host's data block, at
// most MaxUserRecords; 0 when there is no file. A file that cannot be read
// (another node holds it) leaves the last count standing.
void publishUserCount(HostData& data, const std::string& directory);
// The same with a count already made.
void publishUserCount(HostData& data, const UserRecordCount& count);

}  // namespace rosterix
