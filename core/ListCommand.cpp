// list: the rows of the selected users in text, CSV or JSON.
#include <cstring>

#include "console/Cp437.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/CommandText.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

namespace {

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

}  // namespace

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

}  // namespace rosterix::commands
