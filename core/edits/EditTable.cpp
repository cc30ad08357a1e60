// The table of the five edits and their record changes.
#include "core/edits/EditTable.h"

#include <cstdio>
#include <cstring>

#include "core/edits/Words.h"
#include "support/LittleEndian.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// These casts are unchecked: the caller must pass the file object that belongs to the edit's
// `file`. The Edits table keeps that rule by pairing each accessor with its EditFile.
const UsersBbsFile& usersOf(const RecordFile& file) { return static_cast<const UsersBbsFile&>(file); }
UsersBbsFile& usersOf(RecordFile& file) { return static_cast<UsersBbsFile&>(file); }
const UsersTxFile& usersTxOf(const RecordFile& file) { return static_cast<const UsersTxFile&>(file); }
UsersTxFile& usersTxOf(RecordFile& file) { return static_cast<UsersTxFile&>(file); }

// `exact` is tested first, so `enable` is then ignored. With field 0110 and flags 0011, exact
// gives 0011, enable 0111 and disable 0100. changeStoredField applies the same rule to raw bytes,
// and the two must agree.
FlagSet withFlags(FlagSet field, const EditValue& value) {
    if (value.exact) {
        field = value.flags;
    } else if (value.enable) {
        field.add(value.flags);
    } else {
        field.remove(value.flags);
    }
    return field;
}

uint32_t accessFlagsField(const RecordFile& file) { return usersOf(file).accessFlagSet().value(); }

// Old and new are compared in FlagSet order, and the field is set even when nothing differs; only
// the result tells whether it did.
bool changeAccessFlags(RecordFile& file, const EditValue& value) {
    UsersBbsFile& users = usersOf(file);
    const FlagSet old = users.accessFlagSet();
    const FlagSet flags = withFlags(old, value);
    users.setAccessFlagSet(flags);
    return flags != old;
}

// The expiration fields are stored in FlagSet order.
uint32_t expiryOnField(const RecordFile& file) { return usersTxOf(file).expiryFlagsOn.value(); }
uint32_t expiryOffField(const RecordFile& file) { return usersTxOf(file).expiryFlagsOff.value(); }

// The old flags are copied out first, because the comparison comes after the field is overwritten.
bool changeExpiryOn(RecordFile& file, const EditValue& value) {
    UsersTxFile& usersTx = usersTxOf(file);
    const FlagSet old = usersTx.expiryFlagsOn;
    usersTx.expiryFlagsOn = withFlags(old, value);
    return usersTx.expiryFlagsOn != old;
}

bool changeExpiryOff(RecordFile& file, const EditValue& value) {
    UsersTxFile& usersTx = usersTxOf(file);
    const FlagSet old = usersTx.expiryFlagsOff;
    usersTx.expiryFlagsOff = withFlags(old, value);
    return usersTx.expiryFlagsOff != old;
}

// logLevel sits at an odd offset of a packed record: taken by value.
uint32_t logLevelField(const RecordFile& file) { return uint16_t{usersTxOf(file).logLevel}; }

// Compared before the assignment, which would otherwise hide the difference. The number is stored
// as given, with no range check here.
bool changeLogLevel(RecordFile& file, const EditValue& value) {
    UsersTxFile& usersTx = usersTxOf(file);
    const bool changed = usersTx.logLevel != value.number;
    usersTx.logLevel = value.number;
    return changed;
}

uint32_t securityLevelField(const RecordFile& file) { return usersOf(file).securityLevel; }

bool changeSecurityLevel(RecordFile& file, const EditValue& value) {
    UsersBbsFile& users = usersOf(file);
    const bool changed = users.securityLevel != value.number;
    users.securityLevel = value.number;
    return changed;
}

}  // namespace

// Rows stand in EditId order, because an id is also its row's index. Offset and size must describe
// the same field that the row's two functions reach, since changeStoredField uses the offset on
// raw bytes while the functions go through a file object.
const EditKind Edits[EditCount] = {
    {EditAccessFlags, '1', "Access flags", "Access Flags", "access", EditFile::UsersBbs, UsersBbsAccessFlagsOffset,
     sizeof(FlagSet), EditValueKind::Flags, accessFlagsField, changeAccessFlags},
    {EditExpiryOn, '2', "Expiration flags ON", "Expiration Flags ON", "expiry-on", EditFile::UsersTx,
     UsersTxExpiryFlagsOnOffset, sizeof(FlagSet), EditValueKind::Flags, expiryOnField, changeExpiryOn},
    {EditExpiryOff, '3', "Expiration flags OFF", "Expiration Flags OFF", "expiry-off", EditFile::UsersTx,
     UsersTxExpiryFlagsOffOffset, sizeof(FlagSet), EditValueKind::Flags, expiryOffField, changeExpiryOff},
    {EditLogLevel, '4', "Log Level settings", "Log Level", "log", EditFile::UsersTx, UsersTxLogLevelOffset,
     sizeof(uint16_t), EditValueKind::LogLevel, logLevelField, changeLogLevel},
    {EditSecurityLevel, '5', "User level settings", "Security Level", "level", EditFile::UsersBbs,
     UsersBbsSecurityLevelOffset, sizeof(uint16_t), EditValueKind::SecurityLevel, securityLevelField,
     changeSecurityLevel},
};

// Works on bytes alone, so the field needs no alignment. The width follows the value kind, not
// fieldSize: four bytes for flags, two for a level.
bool changeStoredField(const EditKind& edit, uint8_t* record, const EditValue& value) {
    uint8_t* field = record + edit.fieldOffset;
    if (edit.value != EditValueKind::Flags) {
        // Read before the two bytes are replaced, low byte first: 300 (0x012C) is stored as 2C 01.
        const uint16_t stored = little16(field);
        field[0] = static_cast<uint8_t>(value.number);
        field[1] = static_cast<uint8_t>(value.number >> 8);
        return stored != value.number;
    }
    // Users.Bbs keeps its access flags as the mirror image of FlagSet order,
    // UsersTx.Bbs its expiration flags in that order.
    FlagSet flags = value.flags;
    // Only the local copy of the request is mirrored. The stored bits stay in the file's own
    // order, so they can be combined directly and written back without turning them round.
    if (edit.file == EditFile::UsersBbs) flags.mirror();
    uint32_t stored = 0;
    // The cast comes before the shift so that a top byte of 0x80 or more does not overflow a
    // signed int.
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(field[i]) << (8 * i);
    const uint32_t now = value.exact ? flags.value() : value.enable ? stored | flags.value() : stored & ~flags.value();
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(now >> (8 * i));
    return now != stored;
}

// The match is exact, including case, and `name` must not be null. The result points into the
// static table, so the caller does not free it.
const EditKind* editNamed(const char* name) {
    for (const EditKind& edit : Edits) {
        if (std::strcmp(edit.fieldName, name) == 0) return &edit;
    }
    return nullptr;
}

UserName userNameIn(EditFile file, const char* nameField) {
    return file == EditFile::UsersBbs ? usersBbsName(nameField) : usersTxName(nameField);
}

const char* editFileName(EditFile file) { return file == EditFile::UsersBbs ? UsersBbsFileName : UsersTxFileName; }

// For flags the text shows those the edit names, not the field that results. `exact` is again
// asked before `enable`, which is true by default and would otherwise turn a set into "enable".
void editValueText(const EditKind& edit, const EditValue& value, char* action, size_t actionSize, char* text,
                   size_t textSize) {
    if (edit.value == EditValueKind::Flags) {
        std::snprintf(action, actionSize, "%s", value.exact ? "set" : value.enable ? "enable" : "disable");
        fieldValueText(edit, value.flags.value(), text, textSize);
        return;
    }
    std::snprintf(action, actionSize, "set");
    fieldValueText(edit, value.number, text, textSize);
}

// The local buffer covers the longest form, 32 flag characters and a terminator; the copy to `out`
// is cut to `size`.
void fieldValueText(const EditKind& edit, uint32_t field, char* out, size_t size) {
    char text[40];
    const char* shown = text;
    switch (edit.value) {
        case EditValueKind::Flags: flagText(FlagSet(field), FlagForm::Letters, text); break;
        case EditValueKind::SecurityLevel: decimal(field, text); break;
        // The returned pointer must be used, because a known level yields a constant word and
        // leaves `text` unwritten: 2 gives "suspicious", while 7 is written into `text` as "7".
        case EditValueKind::LogLevel: shown = logLevelText(field, text); break;
    }
    std::snprintf(out, size, "%s", shown);
}

}  // namespace rosterix
