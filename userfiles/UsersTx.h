// UsersTx.Bbs, the host's extension user file: the layout of its 711-byte
// record, the log level names, and the file object that is the buffer of one
// record. Record n belongs to the user of record n in Users.Bbs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/FlagSet.h"
#include "userfiles/UserFile.h"

namespace rosterix {

constexpr const char* UsersTxFileName = "UsersTx.Bbs";

// The record on disk: no header, record n at byte n * 711, numbers
// little-endian. Bytes outside the named fields belong to the host and are
// carried through unchanged.
constexpr size_t UsersTxRecordSize = 711;
constexpr size_t UsersTxNameOffset = 0x000;  // NUL-terminated at the start of the stretch
constexpr size_t UsersTxNameSize = 129;

// The name of a UsersTx.Bbs record: NUL-terminated within its field.
inline UserName usersTxName(const char* nameField) { return {nameField, strnlen(nameField, UsersTxNameSize)}; }
constexpr size_t UsersTxLogLevelOffset = 0x087;
constexpr size_t UsersTxExpiryFlagsOnOffset = 0x0A4;
constexpr size_t UsersTxExpiryFlagsOffOffset = 0x0A8;
constexpr size_t UsersTxBitSet1000Offset = 0x0B0;
// The five dates, which this program never interprets.
constexpr size_t UsersTxDateOffsets[5] = {0x081, 0x084, 0x099, 0x09C, 0x09F};

// The log levels of a user (their words are in core/edits/Words.h).
enum LogLevel : uint16_t {
    LogFriend = 0,
    LogNormal = 1,
    LogSuspicious = 2,
    LogExtensive = 3,
};
constexpr int LogLevelCount = 4;

// A date as the host stores it: day of month, month, years since 1900.
struct RecordDate {
    uint8_t day = 0;
    uint8_t month = 0;
    uint8_t year = 0;
};

// The fields hold native values; the file object converts them from and to
// little-endian. The structure is packed and has alignment 1, and logLevel
// sits at an odd offset: read it by value (uint16_t{file.logLevel}) and never
// bind a pointer or reference to it; EXPECT_EQ, std::min and the like take
// their arguments by reference, and that is a misaligned access.
#pragma pack(push, 1)
struct UsersTxRecord {
    char name[UsersTxNameSize] = {};
    RecordDate date081;
    RecordDate date084;
    uint16_t logLevel = LogFriend;
    uint8_t reserved089[16] = {};
    RecordDate date099;
    RecordDate date09C;
    RecordDate date09F;
    uint8_t reserved0A2[2] = {};
    // Both flag fields keep flag k at bit 32 - k, the order of FlagSet itself.
    FlagSet expiryFlagsOn;
    FlagSet expiryFlagsOff;
    uint8_t reserved0AC[4] = {};
    BitSet1000 bitSet1000;
    uint8_t reserved12D[410] = {};
};
#pragma pack(pop)

static_assert(sizeof(RecordDate) == 3);
static_assert(sizeof(BitSet1000) == 125);
static_assert(sizeof(UsersTxRecord) == UsersTxRecordSize);
static_assert(offsetof(UsersTxRecord, name) == UsersTxNameOffset);
static_assert(offsetof(UsersTxRecord, date081) == UsersTxDateOffsets[0]);
static_assert(offsetof(UsersTxRecord, date084) == UsersTxDateOffsets[1]);
static_assert(offsetof(UsersTxRecord, logLevel) == UsersTxLogLevelOffset);
static_assert(offsetof(UsersTxRecord, date099) == UsersTxDateOffsets[2]);
static_assert(offsetof(UsersTxRecord, date09C) == UsersTxDateOffsets[3]);
static_assert(offsetof(UsersTxRecord, date09F) == UsersTxDateOffsets[4]);
static_assert(offsetof(UsersTxRecord, expiryFlagsOn) == UsersTxExpiryFlagsOnOffset);
static_assert(offsetof(UsersTxRecord, expiryFlagsOff) == UsersTxExpiryFlagsOffOffset);
static_assert(offsetof(UsersTxRecord, bitSet1000) == UsersTxBitSet1000Offset);

// The record's multi-byte numbers, which the file keeps little-endian. The
// dates and the item set are bytes and stay as they are.
struct UsersTxLayout {
    static constexpr size_t RecordSize = UsersTxRecordSize;
    static constexpr MultiByteField MultiByteFields[] = {
        {UsersTxLogLevelOffset, sizeof(uint16_t)},
        {UsersTxExpiryFlagsOnOffset, sizeof(FlagSet)},
        {UsersTxExpiryFlagsOffOffset, sizeof(FlagSet)},
    };
};

// Instantiated once, in the .cpp file.
extern template class UserFile<UsersTxRecord, UsersTxLayout>;

// The file object is the record buffer, as UsersBbsFile is. A new object has
// the five dates zero, both flag fields empty and every item of bitSet1000 in.
// Every holder passes the host's user-file directory and UsersTxFileName.
class UsersTxFile : public UserFile<UsersTxRecord, UsersTxLayout> {
public:
    using UserFile::UserFile;
};

}  // namespace rosterix
