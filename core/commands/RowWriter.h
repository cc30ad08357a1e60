// The one writer of the commands' rows (list, --dry-run --show, history): a
// table of named columns, each cell a text, a number or nothing, written as
// aligned text, CSV or JSON.
//
//   const Column columns[] = {{"record", true}, {"name", false, 18}, {"level", true}};
//   writeRows(columns, 3, format, layout, [&](Rows& rows) {
//       for (...) rows.add({Cell(record), Cell(name), Cell(level)});
//       return true;
//   }, out);
//
// The formats:
// - text: a heading line of the column names, then a line a row; each column
//   as wide as its widest cell (in screen columns, so that a name with "ü"
//   or a CJK letter keeps its row straight), numbers aligned right, the rest
//   left, blanks at the end of a line dropped. With a line width, the columns
//   that keep a narrower width give way (cut with "…") until a line fits, no
//   further than that width; nothing else is ever cut.
// - csv: RFC 4180, a header row of the column names, CR LF line ends, a field
//   quoted where it holds a comma, a quote or a line end.
// - json: one array of objects, the column names as keys, numbers bare,
//   texts as strings, nothing as null; a row a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core/commands/Command.h"
#include "core/edits/Words.h"
#include "support/FunctionRef.h"

namespace rosterix::commands {

// One cell of a row. The text is UTF-8 that is safe on a terminal already
// (shownName, safeText): the writer escapes it for CSV and JSON only. It is
// read during the call of Rows::add, not kept.
class Cell {
public:
    enum class Kind : uint8_t { None, Text, Word, Number, Flags };

    // Nothing: a value the row does not have (blank in text, an empty field
    // in CSV, null in JSON).
    Cell() : kind_(Kind::None) {}
    // A text; null for nothing.
    Cell(const char* text)  // NOLINT(google-explicit-constructor)
        : text_(text),
          length_(text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0),
          kind_(text != nullptr ? Kind::Text : Kind::None) {}
    // A text of that many bytes (no NUL among them).
    Cell(const char* text, size_t length) : text_(text), length_(static_cast<uint32_t>(length)), kind_(Kind::Text) {}
    // A number: its digits in text and CSV, bare in JSON.
    template <typename N, std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool>, int> = 0>
    Cell(N number)  // NOLINT(google-explicit-constructor)
        : number_(static_cast<long long>(number)), kind_(Kind::Number) {}
    // Flags in the given form (flagText), a text in every format.
    Cell(FlagSet flags, FlagForm form) : flags_(flags.value()), kind_(Kind::Flags), form_(form) {}
    // One of the program's own words (Words: sexWord, logLevelWord): a text
    // of printable ASCII that holds no comma, quote or backslash, and so is
    // written as it is in every format, a column a byte.
    static Cell word(Word word) {
        Cell cell(word.text, word.length);
        cell.kind_ = Kind::Word;
        return cell;
    }

    Kind kind() const { return kind_; }
    const char* text() const { return text_; }
    // The bytes of a text or a word; 0 for the other kinds.
    size_t length() const { return length_; }
    long long number() const { return number_; }
    FlagSet flags() const { return FlagSet(flags_); }
    FlagForm form() const { return form_; }

private:
    // A row's cells are made for every row: they are kept small.
    union {
        const char* text_ = nullptr;
        long long number_;
        uint32_t flags_;
    };
    uint32_t length_ = 0;
    Kind kind_;
    FlagForm form_ = FlagForm::Bare;
};

struct Column {
    const char* name;  // the heading in text and CSV, the key in JSON
    // Text: aligned right (and so is the heading). A column of numbers.
    bool right = false;
    // Text with a line width: when not 0, the column gives way to fit the
    // line, down to this many screen columns (never below its heading).
    size_t keep = 0;
};

struct TextLayout {
    size_t gap = 2;        // blanks between two columns
    size_t lineWidth = 0;  // the width the lines should fit; 0 for none
};

// Takes the rows of a table, as many cells each as it has columns.
class Rows {
public:
    virtual void add(const Cell* cells) = 0;
    void add(std::initializer_list<Cell> cells) { add(cells.begin()); }

protected:
    ~Rows() = default;
};

// Writes the table to out's data. `rows` gives every row to Rows::add, in
// order, and returns false when it could not (having said why on out). It is
// called once; text measures the columns first and keeps the cells it
// measured (up to 2 MiB of them) to write them after. Only where the cells
// are more than that is `rows` called a second time for the text, and it
// must then give the same rows again (a row that grew in between shifts its
// own line only, cut where its column gives way). False when `rows` failed;
// what was written stays written.
bool writeRows(const Column* columns, size_t count, ListFormat format, const TextLayout& layout,
               FunctionRef<bool(Rows&)> rows, CommandOutput& out);

// The screen columns of UTF-8 text as terminals show it: one a character,
// none for combining marks, two for East Asian wide letters.
size_t screenColumns(const char* text, size_t length);

}  // namespace rosterix::commands
