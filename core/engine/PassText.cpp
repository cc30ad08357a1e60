/*
 * Puts a pass's data into short English lines: why a record was not written, which locked record
 * the pass waits for, and the selection as the journal keeps it. The two lines about a record
 * share one lookup, which opens the user file read-only and copies out the stored name; where that
 * fails, a question mark stands in the name's place. The name is then made printable, as code page
 * 437 for the menu or UTF-8 for the commands. The selection is built whole in a local buffer and
 * only then cut to the caller's size.
 */
#include "core/engine/PassText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/Cp437.h"
#include "console/Terminal.h"
#include "core/edits/Words.h"
#include "core/engine/Selection.h"
#include "host/HostServices.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// The name record `record` of the file holds now, read without a lock (it
// is only shown), into `bytes` (UsersBbsNameSize); false when the record
// cannot be read.
bool nameNow(EditFile file, int16_t record, char* bytes, size_t& length) {
    // Both file objects are made, but only the one for `file` is opened. They end with this
    // function, so the name has to be copied out before it returns.
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& records = file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    if (!records.open(ModeReadOnly, 0) || !records.read(record)) return false;
    const UserName name = userNameIn(file, file == EditFile::UsersBbs ? users.name : usersTx.name);
    std::memcpy(bytes, name.bytes, name.length);
    length = name.length;
    return true;
}

}  // namespace

void describeUnwritten(const EditKind& edit, const PassResult::Unwritten& unwritten, char* out, size_t size,
                       NamesFor form) {
    // The name as the record holds it now, read without a lock: it is only
    // shown. The menu's terminal takes code page 437, a byte a column; the
    // commands' output UTF-8.
    char name[3 * UsersTxNameSize + 1] = "?";
    auto show = [&](const char* bytes, size_t length) {
        if (form == NamesFor::Menu) {
            printableCopy(name, sizeof name, bytes, length);
        } else {
            shownName(bytes, length, name, sizeof name);
        }
    };
    char bytes[UsersBbsNameSize];
    size_t length = 0;
    // When the record cannot be read, `name` keeps its "?" and the line is still complete.
    if (nameNow(edit.file, unwritten.record, bytes, length)) show(bytes, length);
    const char* why = "";
    switch (unwritten.reason) {
        case NotWrittenReason::Locked: why = "stayed locked by another program"; break;
        case NotWrittenReason::LockFailed: why = "could not be locked"; break;
        case NotWrittenReason::Unreadable: why = "could not be read"; break;
        case NotWrittenReason::Missing: why = "is not in the file"; break;
        case NotWrittenReason::WriteFailed: why = "could not be written"; break;
    }
    // Records are numbered from 0 in the code and from 1 in text, so record 4 is shown as 5.
    std::snprintf(out, size, "record %d (%s) %s", unwritten.record + 1, name, why);
}

String lockWaitText(const EditKind& edit, int16_t record, NamesFor form) {
    char bytes[UsersBbsNameSize];
    size_t length = 0;
    const char* name = nameNow(edit.file, record, bytes, length) ? bytes : nullptr;
    constexpr char Before[] = "waiting for record ";
    constexpr char After[] = "), locked by another program";
    String text(Before);
    text.appendNumber(long{record} + 1).append(" (");
    if (name == nullptr) {
        text.append('?');
    } else if (form == NamesFor::Command) {
        char shown[3 * UsersBbsNameSize + 1];  // room for every byte as three of UTF-8
        shownName(name, length, shown, sizeof shown);
        text.append(shown);
    } else {
        // A byte a column on the menu's terminal.
        constexpr size_t Columns = 79;
        constexpr char Dots[] = "...";
        // What is left of the line for the name: "waiting for record 5 (" takes 22 columns and the
        // text after the name 28, so 79 - 22 - 28 = 29. A name of 30 bytes is then cut to 26 and
        // the dots fill the other 3. A longer record number leaves less room.
        const size_t room = Columns - static_cast<size_t>(text.length()) - (sizeof After - 1);
        const bool cut = length > room;
        char shown[UsersBbsNameSize];
        printableCopy(shown, sizeof shown, name, cut ? room - (sizeof Dots - 1) : length);
        text.append(shown);
        if (cut) text.append(Dots);
    }
    text.append(After);
    return text;
}

void selectionText(const Selection& batch, char* out, size_t size) {
    if (size == 0) return;
    // Built whole first, then cut to the size: the longest criteria (a name
    // pattern of 255 characters of up to 3 bytes, 64 ranges) fit here.
    char text[2048];
    size_t n = 0;
    // Stops one short of the buffer's end, so the terminator written after each piece has a place.
    auto add = [&](const char* piece) {
        for (; *piece != '\0' && n + 1 < sizeof text; ++piece) text[n++] = *piece;
        text[n] = '\0';
    };
    auto number = [&](unsigned value) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%u", value);
        add(digits);
    };
    const int sex = static_cast<int>(batch.sexFilter());
    const char* sexWord = sex >= 0 && sex < SexFilterCount ? SexFilterWords[sex] : "?";
    if (batch.levelFilter() == 0) {
        add("all levels");
    } else {
        add("level ");
        number(batch.levelFilter());
    }
    add(", sex ");
    add(sexWord);

    const SelectionCriteria& more = batch.criteria();
    const struct {
        const char* word;
        FlagSet flags;
    } flagCriteria[] = {
        {"has", more.hasAccess},
        {"lacks", more.lacksAccess},
        {"has-expiry-on", more.hasExpiryOn},
        {"lacks-expiry-on", more.lacksExpiryOn},
        {"has-expiry-off", more.hasExpiryOff},
        {"lacks-expiry-off", more.lacksExpiryOff},
    };
    for (const auto& criterion : flagCriteria) {
        if (criterion.flags.value() == 0) continue;
        char letters[33];
        criterion.flags.writeLetters(letters);
        add(", ");
        add(criterion.word);
        add(" ");
        add(letters);
    }
    if (more.namePattern[0] != '\0') {
        add(", name '");
        for (const char* p = more.namePattern; *p != '\0'; ++p) {
            // Zeroed for each character, so a sequence of one to three bytes is already terminated
            // when it is added.
            char utf8[4] = {};
            cp437Utf8(static_cast<uint8_t>(*p), utf8);
            add(utf8);
        }
        add("'");
    }
    // The first range brings the word and the later ones only a comma. A range from 0 to 99 reads
    // "1-100", one with equal ends is a single number, and an open one ends in its dash, as in
    // "300-".
    for (int k = 0; k < more.rangeCount; ++k) {
        const RecordRange& range = more.ranges[k];
        add(k == 0 ? ", records " : ",");
        number(static_cast<unsigned>(range.first) + 1);
        if (range.last == RecordRange::OpenEnd) {
            add("-");
        } else if (range.last != range.first) {
            add("-");
            number(static_cast<unsigned>(range.last) + 1);
        }
    }

    if (n >= size) {
        // Cut where a character begins, with room for the dots.
        constexpr char Dots[] = "...";
        // Dots counts its terminator, so 4 bytes are set aside: with a size of 20 the cut starts
        // at 16, the dots take 16 to 18 and the terminator 19. The loop below steps back from the
        // middle of a UTF-8 character. For sizes under 4 the dots themselves are shortened.
        n = size > sizeof Dots ? size - sizeof Dots : 0;
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(text + n, Dots, sizeof Dots);
        n += sizeof Dots - 1;
        if (n >= size) n = size - 1;
        text[n] = '\0';
    }
    std::memcpy(out, text, n + 1);
}

}  // namespace rosterix
