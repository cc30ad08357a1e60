// Users.Bbs, the BBS user file: the layout of its 1016-byte record and the
// file object that is the buffer of one such record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/FlagSet.h"
#include "userfiles/UserFile.h"

namespace rosterix {

constexpr const char* UsersBbsFileName = "Users.Bbs";

// The record on disk: no header, record n at byte n * 1016, numbers
// little-endian. Bytes outside the named fields belong to the host and are
// carried through unchanged.
constexpr size_t UsersBbsRecordSize = 1016;
constexpr size_t UsersBbsNameOffset = 0x000;  // length byte, then the characters
constexpr size_t UsersBbsNameSize = 436;      // the stretch that begins with the name

// The name of a Users.Bbs record: the length byte, then the characters.
// The stretch holds any length the byte can give.
static_assert(UsersBbsNameSize - 1 >= 255);
inline UserName usersBbsName(const char* nameField) { return {nameField + 1, static_cast<uint8_t>(nameField[0])}; }
constexpr size_t UsersBbsAccessFlagsOffset = 0x1B4;
constexpr size_t UsersBbsSecurityLevelOffset = 0x1C2;
constexpr size_t UsersBbsSexOffset = 0x3C1;

// Values of the sex byte; 3 and above occur and match only "all".
constexpr uint8_t UsersBbsSexUnknown = 0;
constexpr uint8_t UsersBbsSexMale = 1;
constexpr uint8_t UsersBbsSexFemale = 2;

// The fields hold native values; the file object converts them from and to
// little-endian. Every field sits at an offset of its own alignment, so the
// structure needs no packing (the asserts below hold the layout) and its
// fields can be used like any others.
struct UsersBbsRecord {
    // name[0] is the length n; name[1] to name[n] are the characters, with no
    // terminator. Any length keeps the characters inside this stretch.
    char name[UsersBbsNameSize] = {};
    // Flag k (A = 1 to 6 = 32) at bit k - 1: the mirror image of FlagSet
    // order. UsersBbsFile::accessFlagSet() and setAccessFlagSet() give and
    // take them in FlagSet order.
    FlagSet accessFlags;
    uint8_t reserved1B8[10] = {};
    uint16_t securityLevel = 0;
    uint8_t reserved1C4[509] = {};
    uint8_t sex = UsersBbsSexUnknown;
    uint8_t reserved3C2[54] = {};
};

static_assert(sizeof(FlagSet) == 4);
static_assert(sizeof(UsersBbsRecord) == UsersBbsRecordSize);
static_assert(offsetof(UsersBbsRecord, name) == UsersBbsNameOffset);
static_assert(offsetof(UsersBbsRecord, accessFlags) == UsersBbsAccessFlagsOffset);
static_assert(offsetof(UsersBbsRecord, securityLevel) == UsersBbsSecurityLevelOffset);
static_assert(offsetof(UsersBbsRecord, sex) == UsersBbsSexOffset);

// The record's multi-byte numbers, which the file keeps little-endian.
struct UsersBbsLayout {
    static constexpr size_t RecordSize = UsersBbsRecordSize;
    static constexpr MultiByteField MultiByteFields[] = {
        {UsersBbsAccessFlagsOffset, sizeof(FlagSet)},
        {UsersBbsSecurityLevelOffset, sizeof(uint16_t)},
    };
};

// Instantiated once, in the .cpp file.
extern template class UserFile<UsersBbsRecord, UsersBbsLayout>;

// The file object is the record buffer: after a successful read the caller
// uses the record fields of the object, changes some and writes it back. It
// holds the last record read. Every holder passes the host's user-file
// directory and UsersBbsFileName.
class UsersBbsFile : public UserFile<UsersBbsRecord, UsersBbsLayout> {
public:
    using UserFile::UserFile;

    // The access flags of the record in FlagSet order (flag A the most
    // significant bit), turned from and to the order the record keeps.
    FlagSet accessFlagSet() const;
    void setAccessFlagSet(FlagSet flags);
};

}  // namespace rosterix
