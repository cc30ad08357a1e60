// list, enable, disable, set and check on the engine of the menu.
#include "core/Commands.h"

#include <cstring>
#include <utility>

#include "console/Cp437.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/PassJournal.h"
#include "core/UpdatePass.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

const char* const SexFilterWords[SexFilterCount] = {"all", "unknown", "male", "female"};
const char* const LogLevelWords[4] = {"friend", "normal", "suspicious", "extensive"};

namespace {

// Data on its way to the output, handed over in large blocks.
class DataBuffer {
public:
    explicit DataBuffer(CommandOutput& out) : out_(out) {}
    ~DataBuffer() { flush(); }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    void put(const char* bytes, size_t length) {
        if (used_ + length > sizeof bytes_) flush();
        if (length > sizeof bytes_) {
            out_.data(bytes, length);
            return;
        }
        std::memcpy(bytes_ + used_, bytes, length);
        used_ += length;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void flush() {
        if (used_ > 0) out_.data(bytes_, used_);
        used_ = 0;
    }

private:
    CommandOutput& out_;
    char bytes_[16384];
    size_t used_ = 0;
};

// The decimal digits of value into out (24 bytes), which it gives back.
char* decimal(unsigned long value, char* out) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    return out;
}

// One line of text built in place, for messages and rows.
class Line {
public:
    Line& add(const char* text) { return add(text, std::strlen(text)); }
    Line& add(const char* text, size_t length) {
        const size_t room = sizeof text_ - 1 - used_;
        if (length > room) length = room;
        std::memcpy(text_ + used_, text, length);
        used_ += length;
        text_[used_] = '\0';
        return *this;
    }
    Line& add(char c) { return add(&c, 1); }
    Line& number(unsigned long value) {
        char digits[24];
        return add(decimal(value, digits));
    }
    Line& spaces(size_t n) {
        while (n-- > 0) add(' ');
        return *this;
    }
    // Drops the spaces at the end.
    Line& trimRight() {
        while (used_ > 0 && text_[used_ - 1] == ' ') text_[--used_] = '\0';
        return *this;
    }
    const char* text() const { return text_; }
    size_t length() const { return used_; }

private:
    // The widest row: a name of 255 bytes as UTF-8 (3 bytes each) or quoted
    // with its quotes doubled, and the short fields around it.
    char text_[2048] = {};
    size_t used_ = 0;
};

void say(CommandOutput& out, const Line& line) { out.message(line.text()); }

// Says why the selection could not be made.
void reportScan(CommandOutput& out, int16_t found) {
    Line line;
    switch (found) {
        case BatchEdit::ScanUnreadable: line.add(UsersBbsFileName).add(" could not be read"); break;
        case BatchEdit::ScanIncomplete: line.add(UsersBbsFileName).add(" could not be read whole"); break;
        default: line.add("not enough memory for the list of selected users"); break;
    }
    say(out, line);
}

// Makes the selection of the command; false (said why) when it could not be
// made. An empty selection is a selection.
bool select(BatchEdit& batch, const Command& command, CommandOutput& out) {
    batch.setLevelFilter(command.level);
    batch.setSexFilter(command.sex);
    const int16_t found = batch.scan();
    if (found >= 0) return true;
    reportScan(out, found);
    return false;
}

void reportOpenFailure(CommandOutput& out, const char* fileName, const char* purpose) {
    Line line;
    line.add("could not open ").add(fileName).add(purpose);
    say(out, line);
}

// --- Edits -----------------------------------------------------------------------

struct PassChange {
    const EditKind* edit;
    RecordFile* file;
    EditValue value;
};

bool changeForPass(void* context) {
    auto* change = static_cast<PassChange*>(context);
    return change->edit->change(*change->file, change->value);
}

int runEdit(const Command& command, CommandOutput& out) {
    const EditKind& edit = *command.edit;
    const char* fileName = editFileName(edit.file);
    BatchEdit batch;
    if (!select(batch, command, out)) return 1;
    const unsigned matched = static_cast<unsigned>(batch.selectedCount());

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    RecordFile& file = edit.file == EditFile::UsersBbs ? static_cast<RecordFile&>(users) : usersTx;
    PassChange change{&edit, &file, command.value};
    change.value.enable = command.kind != CommandKind::Disable;

    unsigned changed = 0;
    unsigned failed = 0;
    unsigned missing = 0;
    bool journalFailed = false;
    if (matched > 0) {
        UpdatePass pass(batch, file, changeForPass, &change);
        if (!pass.ready()) {
            say(out, Line().add("not enough memory for the update pass"));
            return 1;
        }
        // A pass that writes keeps the journal first, or writes nothing.
        PassJournal journal;
        if (!command.dryRun) {
            if (!journal.open(PassAction{&edit, change.value}, batch)) {
                say(out, Line().add(journal.problem()));
                return 1;
            }
            journal.attach(pass);
        }
        // The pass reads and writes the records itself: no I/O buffer.
        if (!file.open(command.dryRun ? ModeReadOnly : ModeReadWrite, 0)) {
            reportOpenFailure(out, fileName, command.dryRun ? "" : " for writing");
            return 1;
        }
        pass.setWriting(!command.dryRun);
        while (!pass.done()) pass.step();
        changed = pass.changed();
        failed = pass.notWritten();
        missing = pass.missing();
        if (!file.close() && failed == 0 && !command.dryRun) ++failed;
        if (!command.dryRun && !journal.close(matched, changed, failed)) {
            say(out, Line().add(journal.problem()));
            journalFailed = true;
        }
    }

    Line result;
    result.add("matched ").number(matched);
    if (command.dryRun) {
        result.add(", would change ").number(changed);
    } else {
        result.add(", changed ").number(changed).add(", not written ").number(failed);
    }
    result.add('\n');
    out.data(result.text(), result.length());
    if (missing > 0) {
        say(out, Line().add(fileName).add(" holds no record for ").number(missing).add(" of the selected users"));
    }
    return failed > 0 || journalFailed ? 1 : 0;
}

// --- list ------------------------------------------------------------------------

struct ListRow {
    int16_t record = 0;                // 0-based
    char name[UsersBbsNameSize] = {};  // code page 437, control bytes shown as "?"
    uint16_t level = 0;
    uint8_t sex = 0;
    FlagSet access;
    bool inUsersTx = false;  // UsersTx.Bbs holds a record for the user
    FlagSet expiryOn;
    FlagSet expiryOff;
    uint16_t logLevel = 0;
};

constexpr int Columns = 8;
constexpr const char* ColumnNames[Columns] = {"record", "name",      "level",      "sex",
                                              "access", "expiry-on", "expiry-off", "log"};

// "male", "female", "unknown" for 0, the number for any other byte.
const char* sexText(uint8_t sex, char* digits) {
    static constexpr const char* words[] = {"unknown", "male", "female"};
    return sex <= UsersBbsSexFemale ? words[sex] : decimal(sex, digits);
}

// The log level's word, or the number for a value without one.
const char* logText(uint16_t level, char* digits) {
    return level < LogLevelCount ? LogLevelWords[level] : decimal(level, digits);
}

// The eight fields of a row as text (the name as UTF-8), the flags in the
// menu's 32 columns for the text form and as letters otherwise; null for the three UsersTx.Bbs fields of a user
// without a record there.
struct RowTexts {
    char record[24];
    char name[UsersBbsNameSize * 3];
    char level[24];
    char sex[24];
    char access[40];
    char expiryOn[40];
    char expiryOff[40];
    char log[24];
    const char* fields[Columns];
    size_t columns[Columns];  // screen columns of each
};

void toUtf8(const char* cp437, char* out) {
    size_t n = 0;
    for (const char* p = cp437; *p != '\0'; ++p) n += static_cast<size_t>(cp437Utf8(static_cast<uint8_t>(*p), out + n));
    out[n] = '\0';
}

void rowTexts(const ListRow& row, bool textForm, RowTexts& t) {
    auto flags = [textForm](FlagSet set, char* out) {
        if (textForm) {
            set.writeText(out);
        } else {
            set.writeLetters(out);
        }
    };
    toUtf8(row.name, t.name);
    flags(row.access, t.access);
    flags(row.expiryOn, t.expiryOn);
    flags(row.expiryOff, t.expiryOff);
    const char* fields[Columns] = {decimal(static_cast<unsigned long>(row.record + 1), t.record),
                                   t.name,
                                   decimal(row.level, t.level),
                                   sexText(row.sex, t.sex),
                                   t.access,
                                   t.expiryOn,
                                   t.expiryOff,
                                   logText(row.logLevel, t.log)};
    for (int c = 0; c < Columns; ++c) t.fields[c] = fields[c];
    if (!row.inUsersTx) t.fields[5] = t.fields[6] = t.fields[7] = nullptr;
    if (!textForm) return;
    // The widths, for the aligned columns: every character of code page 437
    // takes one column.
    for (int c = 0; c < Columns; ++c) t.columns[c] = t.fields[c] == nullptr ? 0 : std::strlen(t.fields[c]);
    t.columns[1] = std::strlen(row.name);
}

// Reads the rows of the selected users from both files.
class RowReader {
public:
    RowReader() : users(hostUserDirectory(), UsersBbsFileName), usersTx(hostUserDirectory(), UsersTxFileName) {}

    // False (said why) when a file cannot be opened. A UsersTx.Bbs that does
    // not exist leaves every user without a record there.
    bool open(CommandOutput& out) {
        if (!users.open(ModeReadOnly, RecordBufferSize)) {
            reportOpenFailure(out, UsersBbsFileName, "");
            return false;
        }
        if (usersTx.open(ModeReadOnly, RecordBufferSize)) return true;
        if (usersTx.lastError() == DosErrorFileNotFound) return true;
        reportOpenFailure(out, UsersTxFileName, "");
        return false;
    }

    enum class Read { Row, NoRecord, Failed };

    // The row of record r: NoRecord when Users.Bbs holds no whole record r,
    // Failed on an I/O error.
    Read read(int16_t r, ListRow& row) {
        if (!users.read(r)) return users.lastError() != 0 ? Read::Failed : Read::NoRecord;
        row.record = r;
        printableCopy(row.name, sizeof row.name, lengthPrefixedToText(users.name));
        row.level = static_cast<uint16_t>(Edits[EditSecurityLevel].field(users));
        row.sex = users.sex;
        row.access = FlagSet(Edits[EditAccessFlags].field(users));
        row.inUsersTx = usersTx.isOpen() && usersTx.read(r);
        if (!row.inUsersTx && usersTx.isOpen() && usersTx.lastError() != 0) return Read::Failed;
        if (row.inUsersTx) {
            row.expiryOn = FlagSet(Edits[EditExpiryOn].field(usersTx));
            row.expiryOff = FlagSet(Edits[EditExpiryOff].field(usersTx));
            row.logLevel = static_cast<uint16_t>(Edits[EditLogLevel].field(usersTx));
        }
        return Read::Row;
    }

    const char* failedFile() const { return users.lastError() != 0 ? UsersBbsFileName : UsersTxFileName; }

private:
    UsersBbsFile users;
    UsersTxFile usersTx;
};

// Calls each(texts) for the row of every selected user, in record order;
// false (said why) when a record could not be read.
template <typename Each>
bool forEachRow(const BatchEdit& batch, bool textForm, CommandOutput& out, Each&& each) {
    RowReader reader;
    if (!reader.open(out)) return false;
    ListRow row;
    RowTexts texts;
    for (int16_t i = 0; i < batch.selectedCount(); ++i) {
        const int16_t r = batch.recordAt(i);
        if (r < 0) continue;
        switch (reader.read(r, row)) {
            case RowReader::Read::Row:
                rowTexts(row, textForm, texts);
                each(texts);
                break;
            case RowReader::Read::NoRecord: break;
            case RowReader::Read::Failed:
                say(out, Line().add(reader.failedFile()).add(" could not be read whole"));
                return false;
        }
    }
    return true;
}

void csvField(Line& line, const char* text) {
    if (text == nullptr) return;
    if (std::strpbrk(text, ",\"\r\n") == nullptr) {
        line.add(text);
        return;
    }
    line.add('"');
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"') line.add('"');
        line.add(*p);
    }
    line.add('"');
}

void jsonString(Line& line, const char* text) {
    if (text == nullptr) {
        line.add("null");
        return;
    }
    line.add('"');
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') line.add('\\');
        line.add(*p);
    }
    line.add('"');
}

bool listCsv(const BatchEdit& batch, CommandOutput& out) {
    DataBuffer data(out);
    Line header;
    for (int c = 0; c < Columns; ++c) header.add(c > 0 ? "," : "").add(ColumnNames[c]);
    header.add("\r\n");
    data.put(header.text(), header.length());
    return forEachRow(batch, false, out, [&](const RowTexts& t) {
        Line line;
        for (int c = 0; c < Columns; ++c) {
            if (c > 0) line.add(',');
            csvField(line, t.fields[c]);
        }
        line.add("\r\n");
        data.put(line.text(), line.length());
    });
}

bool listJson(const BatchEdit& batch, CommandOutput& out) {
    DataBuffer data(out);
    bool first = true;
    bool read = forEachRow(batch, false, out, [&](const RowTexts& t) {
        Line line;
        line.add(first ? "[\n" : ",\n");
        first = false;
        for (int c = 0; c < Columns; ++c) {
            line.add(c == 0 ? "{\"" : ",\"").add(ColumnNames[c]).add("\":");
            // record and level are numbers.
            if (c == 0 || c == 2) {
                line.add(t.fields[c]);
            } else {
                jsonString(line, t.fields[c]);
            }
        }
        line.add('}');
        data.put(line.text(), line.length());
    });
    data.put(first ? "[]\n" : "\n]\n");
    return read;
}

// Aligned columns under a header, each as wide as its widest text: a first
// pass over the records measures, a second one writes.
bool listText(const BatchEdit& batch, CommandOutput& out) {
    size_t widths[Columns];
    for (int c = 0; c < Columns; ++c) widths[c] = std::strlen(ColumnNames[c]);
    bool read = forEachRow(batch, true, out, [&](const RowTexts& t) {
        for (int c = 0; c < Columns; ++c) {
            if (t.columns[c] > widths[c]) widths[c] = t.columns[c];
        }
    });
    if (!read) return false;
    // The numbers stand right-aligned.
    auto rightAligned = [](int c) { return c == 0 || c == 2; };
    DataBuffer data(out);
    auto write = [&](const char* const* fields, const size_t* columns) {
        Line line;
        for (int c = 0; c < Columns; ++c) {
            if (c > 0) line.spaces(2);
            const char* text = fields[c] != nullptr ? fields[c] : "";
            // A record that grew between the two passes only shifts its own line.
            const size_t pad = widths[c] > columns[c] ? widths[c] - columns[c] : 0;
            if (rightAligned(c)) line.spaces(pad);
            line.add(text);
            if (!rightAligned(c)) line.spaces(pad);
        }
        line.trimRight().add('\n');
        data.put(line.text(), line.length());
    };
    size_t headerColumns[Columns];
    for (int c = 0; c < Columns; ++c) headerColumns[c] = std::strlen(ColumnNames[c]);
    write(ColumnNames, headerColumns);
    return forEachRow(batch, true, out, [&](const RowTexts& t) { write(t.fields, t.columns); });
}

int runList(const Command& command, CommandOutput& out) {
    BatchEdit batch;
    if (!select(batch, command, out)) return 1;
    bool listed = false;
    switch (command.format) {
        case ListFormat::Text: listed = listText(batch, out); break;
        case ListFormat::Csv: listed = listCsv(batch, out); break;
        case ListFormat::Json: listed = listJson(batch, out); break;
    }
    return listed ? 0 : 1;
}

// --- check -----------------------------------------------------------------------

// The numbers of the records of one finding, in the host's heap.
class RecordList {
public:
    RecordList() = default;
    ~RecordList() {
        if (numbers_ != nullptr) HostFree(numbers_);
    }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    // Room for `records` numbers; false when the host has none.
    bool reserve(int16_t records) {
        if (records <= 0) return true;
        numbers_ = static_cast<int16_t*>(HostAllocate(static_cast<size_t>(records) * sizeof(int16_t)));
        capacity_ = numbers_ != nullptr ? records : 0;
        return numbers_ != nullptr;
    }
    void add(int16_t record) {
        if (count_ < capacity_) numbers_[count_++] = record;
    }
    int16_t count() const { return count_; }
    // ": 4, 17" for the records 3 and 16, counted from 1 as the listings do.
    void write(DataBuffer& data) const {
        for (int16_t i = 0; i < count_; ++i) {
            Line number;
            number.add(i == 0 ? " " : ", ").number(static_cast<unsigned long>(numbers_[i] + 1));
            data.put(number.text(), number.length());
        }
    }

private:
    int16_t* numbers_ = nullptr;
    int16_t capacity_ = 0;
    int16_t count_ = 0;
};

struct FileFacts {
    bool present = false;
    int32_t records = 0;
    int32_t partialBytes = 0;
};

// Length, whole records and the partial record at the end of an open file.
FileFacts factsOf(RecordFile& file) {
    FileFacts facts;
    const int32_t size = file.size();
    facts.present = true;
    facts.records = size / file.recordSize();
    facts.partialBytes = size % file.recordSize();
    return facts;
}

int noMemory(CommandOutput& out) {
    out.message("not enough memory for the report");
    return 1;
}

int runCheck(CommandOutput& out) {
    DataBuffer data(out);
    unsigned findings = 0;
    auto report = [&](const Line& line, bool finding) {
        data.put(line.text(), line.length());
        data.put("\n");
        if (finding) ++findings;
    };
    auto plural = [](long n) { return n == 1 ? "" : "s"; };

    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    if (!users.open(ModeReadOnly, RecordBufferSize) || users.size() < 0) {
        reportOpenFailure(out, UsersBbsFileName, "");
        return 1;
    }
    const FileFacts bbs = factsOf(users);
    const int16_t bbsRecords = users.count();
    RecordList oddSex;
    if (!oddSex.reserve(bbsRecords)) return noMemory(out);
    for (int16_t r = 0; r < bbsRecords; ++r) {
        if (!users.read(r)) {
            say(out, Line().add(UsersBbsFileName).add(" could not be read whole"));
            return 1;
        }
        if (users.sex > UsersBbsSexFemale) oddSex.add(r);
    }
    users.close();

    UsersTxFile usersTx(hostUserDirectory(), UsersTxFileName);
    FileFacts tx;
    RecordList oddLog;
    if (usersTx.open(ModeReadOnly, RecordBufferSize)) {
        if (usersTx.size() < 0) {
            reportOpenFailure(out, UsersTxFileName, "");
            return 1;
        }
        tx = factsOf(usersTx);
        const int16_t txRecords = usersTx.count();
        if (!oddLog.reserve(txRecords)) return noMemory(out);
        for (int16_t r = 0; r < txRecords; ++r) {
            if (!usersTx.read(r)) {
                say(out, Line().add(UsersTxFileName).add(" could not be read whole"));
                return 1;
            }
            if (uint16_t{usersTx.logLevel} >= LogLevelCount) oddLog.add(r);
        }
        usersTx.close();
    } else if (usersTx.lastError() != DosErrorFileNotFound) {
        reportOpenFailure(out, UsersTxFileName, "");
        return 1;
    }

    for (const auto& [name, facts] : {std::pair{UsersBbsFileName, bbs}, std::pair{UsersTxFileName, tx}}) {
        if (!facts.present) {
            report(Line().add(name).add(": missing"), true);
            continue;
        }
        report(Line()
                   .add(name)
                   .add(": ")
                   .number(static_cast<unsigned long>(facts.records))
                   .add(" record")
                   .add(plural(facts.records)),
               false);
        if (facts.partialBytes > 0) {
            report(Line()
                       .add(name)
                       .add(": a partial record of ")
                       .number(static_cast<unsigned long>(facts.partialBytes))
                       .add(" byte")
                       .add(plural(facts.partialBytes))
                       .add(" at the end"),
                   true);
        }
    }
    if (tx.present && tx.records != bbs.records) {
        const long difference = tx.records > bbs.records ? tx.records - bbs.records : bbs.records - tx.records;
        report(Line()
                   .add(UsersTxFileName)
                   .add(": ")
                   .number(static_cast<unsigned long>(difference))
                   .add(" record")
                   .add(plural(difference))
                   .add(tx.records > bbs.records ? " more" : " fewer")
                   .add(" than ")
                   .add(UsersBbsFileName),
               true);
    }
    auto records = [&](const char* name, const RecordList& list, const char* what) {
        if (list.count() == 0) return;
        Line line;
        line.add(name)
            .add(": ")
            .number(static_cast<unsigned long>(list.count()))
            .add(" record")
            .add(plural(list.count()))
            .add(what);
        data.put(line.text(), line.length());
        list.write(data);
        data.put("\n");
        ++findings;
    };
    records(UsersBbsFileName, oddSex, " with a sex byte above 2:");
    records(UsersTxFileName, oddLog, " with a log level above 3:");
    return findings == 0 ? 0 : 1;
}

}  // namespace

int runCommand(const Command& command, CommandOutput& out) {
    switch (command.kind) {
        case CommandKind::List: return runList(command, out);
        case CommandKind::Enable:
        case CommandKind::Disable:
        case CommandKind::Set: return runEdit(command, out);
        case CommandKind::Check: return runCheck(out);
        case CommandKind::History: return runHistory(command, out);
        case CommandKind::Undo: return runUndo(command, out);
    }
    return 1;
}

}  // namespace rosterix
