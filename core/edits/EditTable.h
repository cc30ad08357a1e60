// The five batch edits in one table: which user file and which field each
// one changes, how its field is listed and how its value is asked, and the
// record change itself. It is data that the engine and both faces read: the
// main menu draws its lines from it and runs the one edit menu for a row,
// the commands find their fields in it, and the pass engine makes its record
// changes through it, so each change exists once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/FlagSet.h"
#include "userfiles/RecordFile.h"

namespace rosterix {

class RecordFile;

// The edits in main menu order; the index of each in Edits.
enum EditId : uint8_t {
    EditAccessFlags = 0,
    EditExpiryOn = 1,
    EditExpiryOff = 2,
    EditLogLevel = 3,
    EditSecurityLevel = 4,
};
constexpr int EditCount = 5;

enum class EditFile : uint8_t { UsersBbs, UsersTx };

// How the value of an edit is asked and how its field is listed.
enum class EditValueKind : uint8_t {
    Flags,          // flags typed as letters, to enable or disable; listed as a flag set
    SecurityLevel,  // a number from 1 to 65535; listed as the number
    LogLevel,       // one of the four log levels from a menu; listed by name
};

// What one edit sets: the flags to add (enable) or remove for the flag edits,
// the new security level or log level for the others.
struct EditValue {
    FlagSet flags;
    bool enable = true;
    uint16_t number = 0;
    // Flags: exactly `flags` on and every other off (set), rather than
    // those turned on or off (enable, disable).
    bool exact = false;
};

struct EditKind {
    EditId id;
    char menuKey;           // the key of the main menu line
    const char* menuText;   // the text of that line
    const char* title;      // the title of the sub-menu
    const char* fieldName;  // the field as the command line names it
    EditFile file;
    size_t fieldOffset;  // where the field sits in a record as stored
    size_t fieldSize;    // and its bytes there
    EditValueKind value;
    // The field of the record held by a file object of this edit's file:
    // flags in FlagSet order, a level as its number.
    uint32_t (*field)(const RecordFile& file);
    // Changes the field of the record held by a file object of this edit's
    // file; true when the record now differs from what was read.
    bool (*change)(RecordFile& file, const EditValue& value);
};

extern const EditKind Edits[EditCount];

// Changes the field of a record in place as the file stores it (`record`, the
// record's bytes), as edit.change does to a record taken into a file object;
// true when the field now differs.
bool changeStoredField(const EditKind& edit, uint8_t* record, const EditValue& value);

// A field's stored bytes, copied and compared: every field is 2 or 4 bytes
// long, which the compiler then moves and compares in one go.
inline void copyStoredField(uint8_t* to, const uint8_t* from, size_t size) {
    if (size == 2) {
        std::memcpy(to, from, 2);
    } else if (size == 4) {
        std::memcpy(to, from, 4);
    } else {
        std::memcpy(to, from, size);
    }
}

inline bool sameStoredField(const uint8_t* a, const uint8_t* b, size_t size) {
    if (size == 2) return std::memcmp(a, b, 2) == 0;
    if (size == 4) return std::memcmp(a, b, 4) == 0;
    return std::memcmp(a, b, size) == 0;
}

// The edit whose fieldName is `name`, or null.
const EditKind* editNamed(const char* name);

// The user's name in a record of the file, from the record's name field:
// the one reader of a name, for a file object's record or stored bytes.
UserName userNameIn(EditFile file, const char* nameField);

// "Users.Bbs" or "UsersTx.Bbs".
const char* editFileName(EditFile file);

// What an edit does in the words of the command line, for the journal and
// history: the action (enable, disable, set) and the value (the flags as
// letters, the level, the log level's word).
void editValueText(const EditKind& edit, const EditValue& value, char* action, size_t actionSize, char* text,
                   size_t textSize);

// A field's value as a listing shows it (flags as letters, "-" for none; a
// level as its number; a log level as its word, or its number when it has
// none), from the value edit.field gives.
void fieldValueText(const EditKind& edit, uint32_t field, char* out, size_t size);

}  // namespace rosterix
