// list: the rows of the selected users in text, CSV or JSON.
#include <algorithm>
#include <cstring>

#include "console/Cp437.h"
#include "console/Terminal.h"
#include "core/BatchEdit.h"
#include "core/CommandText.h"
#include "host/Dos.h"
#include "host/HostServices.h"
#include "support/SafeText.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix::commands {

namespace {

struct ListRow {
    int16_t record = 0;  // 0-based
    // Code page 437 as the record holds it, any byte (NUL too): the count
    // byte gives the length.
    char name[256] = {};
    uint8_t nameLength = 0;
    uint16_t level = 0;
    uint8_t sex = 0;
    FlagSet access;
    bool inUsersTx = false;  // UsersTx.Bbs holds a record for the user
    FlagSet expiryOn;
    FlagSet expiryOff;
    uint16_t logLevel = 0;
};

constexpr int Columns = 8;
constexpr int NameColumn = 1;
constexpr int FirstFlagColumn = 4;
constexpr int FlagColumns = 3;
constexpr const char* ColumnNames[Columns] = {"record", "name",      "level",      "sex",
                                              "access", "expiry-on", "expiry-off", "log"};
// The headings of the text form that fits a terminal of 80 columns.
constexpr const char* ShortColumnNames[Columns] = {"rec", "name", "level", "sex", "access", "exp-on", "exp-off", "log"};
constexpr size_t TerminalColumns = 80;
// One blank between the columns of that form, two in the wide one.
constexpr size_t ColumnGap = 1;
constexpr size_t WideColumnGap = 2;
// A name keeps this many columns before the flags give way.
constexpr size_t KeptNameColumns = 18;
constexpr char Ellipsis[] = "\xE2\x80\xA6";  // …, one column

// How the flag fields are written: the menu's 32 columns of letters and
// dashes (the wide text form), the letters of the flags that are on (CSV,
// JSON), or those letters with every run of three or more written as its
// first and last joined by "-" (the text form for a terminal: "A-Z1-6" for
// all 32).
enum class FlagForm { Dashes, Letters, Compact };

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
// given form; null for the three UsersTx.Bbs fields of a user without a
// record there.
struct RowTexts {
    char record[24];
    char name[256 * 3 + 1];
    char level[24];
    char sex[24];
    char access[40];
    char expiryOn[40];
    char expiryOff[40];
    char log[24];
    const char* fields[Columns];
    size_t columns[Columns];  // screen columns of each: its code points
};

// The name as UTF-8 that is safe on a terminal; one code point for each
// byte of the name.
void nameText(const ListRow& row, char* out, size_t size) { shownName(row.name, row.nameLength, out, size); }

void compactLetters(FlagSet set, char* out) {
    char letters[33];
    set.writeLetters(letters);
    // Flag order runs A to Z, then 1 to 6: Z and 1 are no neighbours in
    // ASCII, so no run joins letters and digits.
    auto follows = [](char previous, char next) { return next == previous + 1; };
    size_t n = 0;
    for (size_t i = 0; letters[i] != '\0';) {
        size_t last = i;
        while (letters[last + 1] != '\0' && follows(letters[last], letters[last + 1])) ++last;
        out[n++] = letters[i];
        if (last - i >= 2) {
            out[n++] = '-';
            out[n++] = letters[last];
        } else if (last > i) {
            out[n++] = letters[last];
        }
        i = last + 1;
    }
    out[n] = '\0';
}

void rowTexts(const ListRow& row, FlagForm form, RowTexts& t) {
    auto flags = [form](FlagSet set, char* out) {
        switch (form) {
            case FlagForm::Dashes: set.writeText(out); break;
            case FlagForm::Letters: set.writeLetters(out); break;
            case FlagForm::Compact: compactLetters(set, out); break;
        }
    };
    nameText(row, t.name, sizeof t.name);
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
    // Every field but the name is ASCII; the name has a code point a byte.
    for (int c = 0; c < Columns; ++c) t.columns[c] = t.fields[c] == nullptr ? 0 : std::strlen(t.fields[c]);
    t.columns[NameColumn] = row.nameLength;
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
        row.nameLength = static_cast<uint8_t>(users.name[0]);
        std::memcpy(row.name, users.name + 1, row.nameLength);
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
bool forEachRow(const BatchEdit& batch, FlagForm form, CommandOutput& out, Each&& each) {
    RowReader reader;
    if (!reader.open(out)) return false;
    ListRow row;
    RowTexts texts;
    for (int16_t i = 0; i < batch.selectedCount(); ++i) {
        const int16_t r = batch.recordAt(i);
        if (r < 0) continue;
        switch (reader.read(r, row)) {
            case RowReader::Read::Row:
                rowTexts(row, form, texts);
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
    return forEachRow(batch, FlagForm::Letters, out, [&](const RowTexts& t) {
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
    bool read = forEachRow(batch, FlagForm::Letters, out, [&](const RowTexts& t) {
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

// Writes `columns` code points of the UTF-8 text; when it has more, the
// first columns - 1 and an ellipsis.
void addCut(Line& line, const char* text, size_t columns) {
    size_t at = 0;
    size_t shown = 0;
    const size_t length = std::strlen(text);
    auto next = [&](size_t from) {
        ++from;
        while (from < length && (static_cast<uint8_t>(text[from]) & 0xC0) == 0x80) ++from;
        return from;
    };
    size_t whole = 0;
    for (size_t p = 0; p < length; p = next(p)) ++whole;
    if (whole <= columns) {
        line.add(text, length);
        return;
    }
    if (columns == 0) return;
    while (shown + 1 < columns) {
        at = next(at);
        ++shown;
    }
    line.add(text, at).add(Ellipsis);
}

// Narrows the widths until a line fits TerminalColumns: the name first,
// down to KeptNameColumns, then the widest flag field a column at a time,
// none below its heading. That always fits: record and level have 5 digits
// at most, sex 7 letters, log 10, the flag headings 6, 6 and 7, so that
// 5 + 18 + 5 + 7 + 6 + 6 + 7 + 10 and seven gaps make 71.
void fitTerminal(size_t* widths, const size_t* headings) {
    auto total = [&] {
        size_t sum = ColumnGap * (Columns - 1);
        for (int c = 0; c < Columns; ++c) sum += widths[c];
        return sum;
    };
    if (total() > TerminalColumns && widths[NameColumn] > KeptNameColumns) {
        const size_t excess = total() - TerminalColumns;
        widths[NameColumn] =
            widths[NameColumn] > KeptNameColumns + excess ? widths[NameColumn] - excess : KeptNameColumns;
    }
    while (total() > TerminalColumns) {
        int widest = -1;
        for (int c = FirstFlagColumn; c < FirstFlagColumn + FlagColumns; ++c) {
            if (widths[c] > headings[c] && (widest < 0 || widths[c] > widths[widest])) widest = c;
        }
        if (widest < 0) return;
        --widths[widest];
    }
}

// Aligned columns under a header, each as wide as its widest text: a first
// pass over the records measures, a second one writes. The wide form shows
// the flags in 32 columns and every name whole; the other fits 80 columns.
bool listText(const BatchEdit& batch, bool wide, CommandOutput& out) {
    const char* const* headings = wide ? ColumnNames : ShortColumnNames;
    const FlagForm form = wide ? FlagForm::Dashes : FlagForm::Compact;
    size_t headingColumns[Columns];
    for (int c = 0; c < Columns; ++c) headingColumns[c] = std::strlen(headings[c]);
    size_t widths[Columns];
    for (int c = 0; c < Columns; ++c) widths[c] = headingColumns[c];
    bool read = forEachRow(batch, form, out, [&](const RowTexts& t) {
        for (int c = 0; c < Columns; ++c) {
            if (t.columns[c] > widths[c]) widths[c] = t.columns[c];
        }
    });
    if (!read) return false;
    // A record that grew between the two passes is cut as well, so that no
    // line of this form is wider than the terminal.
    if (!wide) fitTerminal(widths, headingColumns);
    // The numbers stand right-aligned.
    auto rightAligned = [](int c) { return c == 0 || c == 2; };
    DataBuffer data(out);
    auto write = [&](const char* const* fields, const size_t* columns) {
        Line line;
        for (int c = 0; c < Columns; ++c) {
            if (c > 0) line.spaces(wide ? WideColumnGap : ColumnGap);
            const char* text = fields[c] != nullptr ? fields[c] : "";
            const size_t shown = wide ? columns[c] : std::min(columns[c], widths[c]);
            // In the wide form a record that grew between the two passes only
            // shifts its own line.
            const size_t pad = widths[c] > shown ? widths[c] - shown : 0;
            if (rightAligned(c)) line.spaces(pad);
            if (wide) {
                line.add(text);
            } else {
                addCut(line, text, widths[c]);
            }
            if (!rightAligned(c)) line.spaces(pad);
        }
        line.trimRight().add('\n');
        data.put(line.text(), line.length());
    };
    write(headings, headingColumns);
    return forEachRow(batch, form, out, [&](const RowTexts& t) { write(t.fields, t.columns); });
}

// A value of the edit's field as the rows of --show give it: flags as
// letters, in the text form compact and "-" for none; a level as its
// number; a log level as its word.
const char* changeValueText(const EditKind& edit, uint32_t value, ListFormat format, char* out) {
    switch (edit.value) {
        case EditValueKind::Flags:
            if (format != ListFormat::Text) {
                FlagSet(value).writeLetters(out);
            } else if (value == 0) {
                std::strcpy(out, "-");
            } else {
                compactLetters(FlagSet(value), out);
            }
            return out;
        case EditValueKind::SecurityLevel: return decimal(value, out);
        case EditValueKind::LogLevel: return logText(static_cast<uint16_t>(value), out);
    }
    return "";
}

}  // namespace

bool showChanges(const EditKind& edit, const ShownChange* changes, size_t count, ListFormat format,
                 CommandOutput& out) {
    constexpr int ShownColumns = 4;
    constexpr int ShownName = 1;
    UsersBbsFile users(hostUserDirectory(), UsersBbsFileName);
    if (!users.open(ModeReadOnly, RecordBufferSize)) {
        reportOpenFailure(out, UsersBbsFileName, "");
        return false;
    }
    struct Texts {
        char record[24];
        char name[sizeof RowTexts::name];
        char before[40];
        char after[40];
        const char* fields[ShownColumns];
        size_t columns[ShownColumns];
    };
    // The texts of change i; the name null when Users.Bbs holds no record
    // for it.
    auto texts = [&](size_t i, Texts& t) -> bool {
        const ShownChange& change = changes[i];
        ListRow row;
        const bool named = users.read(change.record);
        if (!named && users.lastError() != 0) {
            say(out, Line().add(UsersBbsFileName).add(" could not be read whole"));
            return false;
        }
        if (named) {
            row.nameLength = static_cast<uint8_t>(users.name[0]);
            std::memcpy(row.name, users.name + 1, row.nameLength);
            nameText(row, t.name, sizeof t.name);
        }
        t.fields[0] = decimal(static_cast<unsigned long>(change.record + 1), t.record);
        t.fields[1] = named ? t.name : nullptr;
        t.fields[2] = changeValueText(edit, change.before, format, t.before);
        t.fields[3] = changeValueText(edit, change.after, format, t.after);
        for (int c = 0; c < ShownColumns; ++c) t.columns[c] = t.fields[c] == nullptr ? 0 : std::strlen(t.fields[c]);
        t.columns[ShownName] = named ? row.nameLength : 0;
        return true;
    };
    const bool numbers = edit.value == EditValueKind::SecurityLevel;
    DataBuffer data(out);
    Texts t;
    switch (format) {
        case ListFormat::Csv:
            data.put("record,name,old,new\r\n");
            for (size_t i = 0; i < count; ++i) {
                if (!texts(i, t)) return false;
                Line line;
                for (int c = 0; c < ShownColumns; ++c) {
                    if (c > 0) line.add(',');
                    csvField(line, t.fields[c]);
                }
                line.add("\r\n");
                data.put(line.text(), line.length());
            }
            return true;
        case ListFormat::Json: {
            constexpr const char* Names[ShownColumns] = {"record", "name", "old", "new"};
            for (size_t i = 0; i < count; ++i) {
                if (!texts(i, t)) return false;
                Line line;
                line.add(i == 0 ? "[\n" : ",\n");
                for (int c = 0; c < ShownColumns; ++c) {
                    line.add(c == 0 ? "{\"" : ",\"").add(Names[c]).add("\":");
                    if (c == 0 || (c >= 2 && numbers)) {
                        line.add(t.fields[c]);
                    } else {
                        jsonString(line, t.fields[c]);
                    }
                }
                line.add('}');
                data.put(line.text(), line.length());
            }
            data.put(count == 0 ? "[]\n" : "\n]\n");
            return true;
        }
        case ListFormat::Text: break;
    }

    // Aligned like the listing that fits 80 columns: one pass measures, a
    // second one writes; only the name gives way, down to KeptNameColumns.
    constexpr const char* Headings[ShownColumns] = {"rec", "name", "old", "new"};
    size_t widths[ShownColumns];
    for (int c = 0; c < ShownColumns; ++c) widths[c] = std::strlen(Headings[c]);
    for (size_t i = 0; i < count; ++i) {
        if (!texts(i, t)) return false;
        for (int c = 0; c < ShownColumns; ++c) widths[c] = std::max(widths[c], t.columns[c]);
    }
    const size_t others = widths[0] + widths[2] + widths[3] + ColumnGap * (ShownColumns - 1);
    const size_t room = TerminalColumns > others + KeptNameColumns ? TerminalColumns - others : KeptNameColumns;
    widths[ShownName] = std::min(widths[ShownName], room);
    auto write = [&](const char* const* fields, const size_t* columns) {
        Line line;
        for (int c = 0; c < ShownColumns; ++c) {
            if (c > 0) line.spaces(ColumnGap);
            const size_t shown = std::min(columns[c], widths[c]);
            const size_t pad = widths[c] - shown;
            const bool right = c == 0 || (c >= 2 && numbers);
            if (right) line.spaces(pad);
            addCut(line, fields[c] != nullptr ? fields[c] : "", widths[c]);
            if (!right) line.spaces(pad);
        }
        line.trimRight().add('\n');
        data.put(line.text(), line.length());
    };
    size_t headingColumns[ShownColumns];
    for (int c = 0; c < ShownColumns; ++c) headingColumns[c] = std::strlen(Headings[c]);
    write(Headings, headingColumns);
    for (size_t i = 0; i < count; ++i) {
        if (!texts(i, t)) return false;
        write(t.fields, t.columns);
    }
    return true;
}

int runList(const Command& command, CommandOutput& out) {
    BatchEdit batch;
    if (!select(batch, command, out)) return 1;
    bool listed = false;
    switch (command.format) {
        case ListFormat::Text: listed = listText(batch, command.wide, out); break;
        case ListFormat::Csv: listed = listCsv(batch, out); break;
        case ListFormat::Json: listed = listJson(batch, out); break;
    }
    return listed ? 0 : 1;
}

}  // namespace rosterix::commands
