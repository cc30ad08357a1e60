// list and --show: the rows of the selected users, and of the changes a
// dry run would make, through the one row writer.
#include <algorithm>
#include <cstring>
#include <memory>

#include "console/Terminal.h"
#include "core/commands/CommandRow.h"
#include "core/commands/CommandText.h"
#include "core/commands/HelpText.h"
#include "core/commands/RowWriter.h"
#include "core/engine/PassText.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "support/LittleEndian.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

namespace {

struct ListRow {
    int16_t record = 0;  // 0-based
    // Code page 437 as the record holds it, any byte (NUL too): the count
    // byte gives the length.
    const char* name = "";
    uint8_t nameLength = 0;
    uint16_t level = 0;
    uint8_t sex = 0;
    FlagSet access;
    bool inUsersTx = false;  // UsersTx.Bbs holds a record for the user
    FlagSet expiryOn;
    FlagSet expiryOff;
    uint16_t logLevel = 0;
};

// The columns of list in every form and format. In the text form that fits
// a terminal only the name gives way, down to KeptNameColumns, and only where
// that makes the lines fit; no flag field is ever cut, so that a line is
// wider than the terminal where the flags need it (and the names are whole).
constexpr size_t KeptNameColumns = 18;
constexpr Column ListColumns[] = {
    {"record", true}, {"name", false, KeptNameColumns},
    {"level", true},  {"sex"},
    {"access"},       {"expiry-on"},
    {"expiry-off"},   {"log"},
};
constexpr size_t ListColumnCount = sizeof ListColumns / sizeof ListColumns[0];
// The text form for a terminal: 80 columns where the flags leave room for
// them, one blank between the columns; the wide one has two and every name
// whole.
constexpr TextLayout TerminalLayout = {1, 80};
constexpr TextLayout WideLayout = {2, 0};

FlagForm flagFormOf(ListFormat format, bool wide) {
    if (format != ListFormat::Text) return FlagForm::Bare;
    return wide ? FlagForm::Dashes : FlagForm::Letters;
}

// The name as UTF-8 that is safe on a terminal; one character for each
// byte of the name.
struct NameText {
    char text[256 * 3 + 1];
};

size_t nameText(const char* name, uint8_t length, NameText& out) {
    return shownName(name, length, out.text, sizeof out.text);
}

// The cells of a row: the name as UTF-8 (its own bytes where they are
// printable ASCII), the flags in the given form; nothing for the three
// UsersTx.Bbs fields of a user without a record there.
void addRow(Rows& rows, const ListRow& row, FlagForm form) {
    NameText made;
    const ShownText name = shownNameText(row.name, row.nameLength, made.text, sizeof made.text);
    char sex[24], log[24];
    const bool tx = row.inUsersTx;
    rows.add({Cell(row.record + 1), Cell(name.bytes, name.length), Cell(row.level), Cell::word(sexWord(row.sex, sex)),
              Cell(row.access, form), tx ? Cell(row.expiryOn, form) : Cell(), tx ? Cell(row.expiryOff, form) : Cell(),
              tx ? Cell::word(logLevelWord(row.logLevel, log)) : Cell()});
}

// The records of one user file as it stores them, as many whole records at
// a time as one read takes (no more than `most`, the records wanted), with
// positioned reads, which neither use nor move the file's buffer.
class StoredRecords {
public:
    StoredRecords(BinFile& file, int32_t size, int32_t most)
        : file_(file),
          size_(size),
          blockRecords_(std::clamp<int32_t>(most, 1, 0xFFFF / size)),
          bytes_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size * blockRecords_))) {}

    enum class Read { Record, NoRecord, Failed };

    // The stored bytes of record r into `bytes`: NoRecord when the file
    // holds no whole record r, Failed on an I/O error.
    Read read(int16_t r, const uint8_t*& bytes) {
        if (r < first_ || r >= first_ + held_) {
            if (end_ >= 0 && r >= end_) return Read::NoRecord;
            const int32_t got = file_.readAt(r * size_, bytes_.get(), static_cast<uint16_t>(size_ * blockRecords_));
            if (got < 0) return Read::Failed;
            first_ = r;
            held_ = got / size_;
            // Fewer bytes than asked for: the file ends there.
            if (got < size_ * blockRecords_) end_ = r + held_;
            if (held_ == 0) return Read::NoRecord;
        }
        bytes = bytes_.get() + static_cast<size_t>((r - first_) * size_);
        return Read::Record;
    }

private:
    BinFile& file_;
    int32_t size_;
    int32_t blockRecords_;
    std::unique_ptr<uint8_t[]> bytes_;
    int32_t first_ = 0;
    int32_t held_ = 0;
    int32_t end_ = -1;  // the records from here on are not in the file
};

// Reads the rows of the selected users from both files, taking only the
// fields of a row from the stored bytes.
class RowReader {
public:
    // `opened`: Users.Bbs as the selection's scan left it open, or null;
    // `records`: how many are to be read.
    RowReader(std::unique_ptr<UsersBbsFile> opened, int32_t records)
        : owned(opened ? std::move(opened) : std::make_unique<UsersBbsFile>(hostUserDirectory(), UsersBbsFileName)),
          users(*owned),
          usersTx(hostUserDirectory(), UsersTxFileName),
          usersRecords(users, UsersBbsRecordSize, records),
          usersTxRecords(usersTx, UsersTxRecordSize, records) {}

    // False (said why) when a file cannot be opened. A UsersTx.Bbs that does
    // not exist leaves every user without a record there.
    bool open(CommandOutput& out) {
        if (!users.isOpen() && !users.open(ModeReadOnly, 0)) {
            reportOpenFailure(out, UsersBbsFileName, users);
            return false;
        }
        if (usersTx.open(ModeReadOnly, 0)) return true;
        if (usersTx.lastError() == DosErrorFileNotFound) return true;
        reportOpenFailure(out, UsersTxFileName, usersTx);
        return false;
    }

    enum class Read { Row, NoRecord, Failed };

    // The row of record r: NoRecord when Users.Bbs holds no whole record r,
    // Failed on an I/O error. The row's name stays in the reader until the
    // next read.
    Read read(int16_t r, ListRow& row) {
        const uint8_t* record = nullptr;
        switch (usersRecords.read(r, record)) {
            case StoredRecords::Read::Record: break;
            case StoredRecords::Read::NoRecord: return Read::NoRecord;
            case StoredRecords::Read::Failed: return Read::Failed;
        }
        row.record = r;
        const UserName name = usersBbsName(reinterpret_cast<const char*>(record + UsersBbsNameOffset));
        row.name = name.bytes;
        row.nameLength = static_cast<uint8_t>(name.length);
        row.level = little16(record + UsersBbsSecurityLevelOffset);
        row.sex = record[UsersBbsSexOffset];
        // Users.Bbs keeps the access flags in the opposite bit order.
        row.access = FlagSet(little32(record + UsersBbsAccessFlagsOffset));
        row.access.mirror();
        row.inUsersTx = false;
        if (!usersTx.isOpen()) return Read::Row;
        const uint8_t* tx = nullptr;
        switch (usersTxRecords.read(r, tx)) {
            case StoredRecords::Read::Record: break;
            case StoredRecords::Read::NoRecord: return Read::Row;
            case StoredRecords::Read::Failed: return Read::Failed;
        }
        row.inUsersTx = true;
        row.expiryOn = FlagSet(little32(tx + UsersTxExpiryFlagsOnOffset));
        row.expiryOff = FlagSet(little32(tx + UsersTxExpiryFlagsOffOffset));
        row.logLevel = little16(tx + UsersTxLogLevelOffset);
        return Read::Row;
    }

    // After Read::Failed: the file that failed, and its DOS error code.
    void reportFailure(CommandOutput& out) const {
        if (users.lastError() != 0) {
            reportReadFailure(out, UsersBbsFileName, users);
        } else {
            reportReadFailure(out, UsersTxFileName, usersTx);
        }
    }

private:
    std::unique_ptr<UsersBbsFile> owned;
    UsersBbsFile& users;
    UsersTxFile usersTx;
    StoredRecords usersRecords;
    StoredRecords usersTxRecords;
};

// Gives the row of every selected user to rows, in record order; false
// (said why) when a file could not be opened or a record read.
bool addRows(Selection& batch, FlagForm form, Rows& rows, CommandOutput& out) {
    RowReader reader(batch.takeUsersFile(), batch.selectedCount());
    if (!reader.open(out)) return false;
    ListRow row;
    for (int16_t i = 0; i < batch.selectedCount(); ++i) {
        const int16_t r = batch.recordAt(i);
        if (r < 0) continue;
        switch (reader.read(r, row)) {
            case RowReader::Read::Row: addRow(rows, row, form); break;
            case RowReader::Read::NoRecord: break;
            case RowReader::Read::Failed: reader.reportFailure(out); return false;
        }
    }
    return true;
}

}  // namespace

// A value of the edit's field as the rows of --show give it: flags as in
// list's text form or its CSV and JSON, a level as its number, a log level
// as its word.
Cell changeCell(const EditKind& edit, uint32_t value, ListFormat format, char* out) {
    switch (edit.value) {
        case EditValueKind::Flags: flagText(FlagSet(value), flagFormOf(format, false), out); return Cell(out);
        case EditValueKind::SecurityLevel: return Cell(value);
        case EditValueKind::LogLevel: return Cell(logLevelText(static_cast<uint16_t>(value), out));
    }
    return Cell();
}

bool showChanges(const EditKind& edit, const ShownChange* changes, size_t count, ListFormat format,
                 CommandOutput& out) {
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    if (!users.open(ModeReadOnly, RecordBufferSize)) {
        reportOpenFailure(out, UsersBbsFileName, users);
        return false;
    }
    const bool numbers = edit.value == EditValueKind::SecurityLevel;
    const Column columns[] = {{"record", true}, {"name", false, KeptNameColumns}, {"old", numbers}, {"new", numbers}};
    // The name is nothing where Users.Bbs holds no record for the change.
    auto source = [&](Rows& rows) {
        for (size_t i = 0; i < count; ++i) {
            const ShownChange& change = changes[i];
            const bool named = users.read(change.record);
            if (!named && users.lastError() != 0) {
                reportReadFailure(out, UsersBbsFileName, users);
                return false;
            }
            NameText name;
            if (named) {
                const UserName held = usersBbsName(users.name);
                nameText(held.bytes, static_cast<uint8_t>(held.length), name);
            }
            char before[40], after[40];
            rows.add({Cell(change.record + 1), named ? Cell(name.text) : Cell(),
                      changeCell(edit, change.before, format, before), changeCell(edit, change.after, format, after)});
        }
        return true;
    };
    return writeRows(columns, 4, format, TerminalLayout, source, out);
}

namespace {

int runList(const Command& command, CommandOutput& out) {
    Selection batch;
    batch.keepUsersFileOpen();
    if (!select(batch, command, out)) return 1;
    const FlagForm form = flagFormOf(command.format, command.wide);
    const TextLayout& layout = command.wide ? WideLayout : TerminalLayout;
    auto source = [&](Rows& rows) { return addRows(batch, form, rows, out); };
    return writeRows(ListColumns, ListColumnCount, command.format, layout, source, out) ? 0 : 1;
}

}  // namespace

extern const CommandRow ListCommand = {
    .word = "list",
    .kind = CommandKind::List,
    .summary =
        "  list [SELECTION] [--format text|csv|json] [--wide]\n"
        "                 the selected users and their fields, in record order\n",
    .help =
        "Usage: rosterix list [SELECTION] [--format text|csv|json] [--wide]\n"
        "Lists the selected users in record order, one row each: record (counted\n"
        "from 1), name, level, sex, access, expiry-on, expiry-off and log. A user\n"
        "without a record in UsersTx.Bbs has the last three empty (null in json).\n"
        "\n" SelectionHelp
        "  --format text  aligned columns under a header, flags as letters (default)\n"
        "  --format csv   comma-separated values with a header row, flags as letters\n"
        "  --format json  one array of objects, flags as letters\n"
        "                 (text, csv and json in any letter case)\n"
        "  --wide         the text listing at its full width, flags in 32 columns\n"
        "                 (csv and json are whole)\n"
        "list reads no journal: --journal and --no-journal are taken and ignored.\n"
        "\n" GlobalHelp LineHelp ExitHelp("a user file could not be opened or read"),
    .options = {.selection = true, .wide = true, .format = true},
    .needs = {},
    .run = runList,
};

}  // namespace rosterix::commands
