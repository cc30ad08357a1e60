// Counting the records of Users.Bbs for the host data block.
#include "platform/terminal/UserCount.h"

#include <algorithm>

#include "host/Dos.h"
#include "userfiles/UsersBbs.h"

namespace rosterix {

// The count comes from the file's length alone: open, seek to the end, divide by the record size,
// with no record read. A failure is kept as a status, so that publishUserCount can tell a missing
// file from one it could not measure.
UserRecordCount countUserRecords(const std::string& directory) {
    UserRecordCount count;
    const std::string path = userFilePath<std::string>(directory.c_str(), UsersBbsFileName);
    int16_t handle = dosOpen(path.c_str(), DosAccessRead | DosShareDenyNone);
    if (handle < 0) {
        switch (dosError) {
            case DosErrorFileNotFound: count.status = UserRecordCount::Status::FileMissing; break;
            case DosErrorPathNotFound: count.status = UserRecordCount::Status::DirectoryMissing; break;
            default: count.status = UserRecordCount::Status::Unreadable; break;
        }
        return count;
    }
    // The handle is closed before the size is checked, so a failed seek does not leave it open.
    int32_t size = dosSeek(handle, 0, DosSeekEnd);
    dosClose(handle);
    if (size < 0) {
        count.status = UserRecordCount::Status::Unreadable;
        return count;
    }
    count.status = UserRecordCount::Status::Counted;
    // Whole division drops a partial last record: 2540 bytes / 1016 gives 2. The cast relies on
    // the negative sizes having returned above.
    count.records = static_cast<uint32_t>(size) / UsersBbsRecordSize;
    return count;
}

void publishUserCount(HostData& data, const std::string& directory) {
    publishUserCount(data, countUserRecords(directory));
}

void publishUserCount(HostData& data, const UserRecordCount& count) {
    switch (count.status) {
        case UserRecordCount::Status::Counted:
            // The limit is applied before narrowing to 16 bits; a raw count of 65536 would
            // otherwise be stored as 0.
            data.userCount = static_cast<uint16_t>(std::min(count.records, MaxUserRecords));
            break;
        case UserRecordCount::Status::FileMissing:
        case UserRecordCount::Status::DirectoryMissing: data.userCount = 0; break;
        case UserRecordCount::Status::Unreadable: break;  // held by another node: the last count stands
    }
}

}  // namespace rosterix
