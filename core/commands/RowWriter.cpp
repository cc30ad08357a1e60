// The rows of the commands as aligned text, CSV or JSON.
#include "core/commands/RowWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/CommandText.h"

namespace rosterix::commands {

namespace {

constexpr char Ellipsis[] = "\xE2\x80\xA6";  // …, one column

// The code point at text[at], moving at past it. The text is valid UTF-8
// (safe text is); a stray byte counts as one character of its own.
uint32_t decode(const char* text, size_t length, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at++]);
    int more = 0;
    uint32_t code = lead;
    if (lead >= 0xF0) {
        more = 3;
        code = lead & 0x07u;
    } else if (lead >= 0xE0) {
        more = 2;
        code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        more = 1;
        code = lead & 0x1Fu;
    }
    for (; more > 0 && at < length && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80; --more) {
        code = (code << 6) | (static_cast<uint8_t>(text[at++]) & 0x3Fu);
    }
    return code;
}

struct Range {
    uint32_t first;
    uint32_t last;
};

// Combining marks and the zero-width characters.
constexpr Range ZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};
// The East Asian wide and full-width letters, and the emoji.
constexpr Range DoubleWidth[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool within(const Range (&ranges)[N], uint32_t code) {
    return std::any_of(ranges, ranges + N, [code](const Range& r) { return code >= r.first && code <= r.last; });
}

size_t columnsOf(uint32_t code) {
    // Below the first combining mark every character takes one column: ASCII
    // and the Latin letters of code page 437 need no search.
    if (code < ZeroWidth[0].first) return 1;
    if (within(ZeroWidth, code)) return 0;
    return within(DoubleWidth, code) ? 2 : 1;
}

// Appends the text, cut to `room` screen columns when it is wider: as much
// as fits before an ellipsis. Gives the columns it takes.
size_t addCut(std::string& line, const char* text, size_t room) {
    const size_t length = std::strlen(text);
    const size_t whole = screenColumns(text, length);
    if (whole <= room) {
        line.append(text, length);
        return whole;
    }
    if (room == 0) return 0;
    size_t at = 0;
    size_t shown = 0;
    while (at < length) {
        size_t next = at;
        const size_t columns = columnsOf(decode(text, length, next));
        if (shown + columns > room - 1) break;
        shown += columns;
        at = next;
    }
    // Marks that combine with the last letter kept stay with it.
    while (at < length) {
        size_t next = at;
        if (columnsOf(decode(text, length, next)) != 0) break;
        at = next;
    }
    line.append(text, at).append(Ellipsis);
    return shown + 1;
}

class Output {
public:
    explicit Output(CommandOutput& out) : data_(out) {}
    void put(const std::string& text) { data_.put(text.data(), text.size()); }
    void put(const char* text) { data_.put(text); }

private:
    DataBuffer data_;
};

// The cells of the rows as the measuring read them, kept so that the text
// is written without reading the rows again: each cell's bytes and a NUL,
// in blocks that are never moved. Past KeptMost bytes nothing more is kept
// and the rows are read a second time.
class KeptCells {
public:
    static constexpr size_t BlockSize = 64 * 1024;
    static constexpr size_t KeptMost = 2 * 1024 * 1024;

    // Keeps a row; false (and nothing kept any more) past the limit.
    bool keep(const Cell* cells, size_t count) {
        if (dropped_) return false;
        size_t bytes = 0;
        for (size_t c = 0; c < count; ++c) bytes += std::strlen(cells[c].text()) + 1;
        if (bytes > BlockSize || kept_ + bytes > KeptMost) {
            drop();
            return false;
        }
        if (blocks_.empty() || used_ + bytes > BlockSize) {
            blocks_.push_back(Block{std::make_unique<char[]>(BlockSize), 0});
            used_ = 0;
        }
        Block& block = blocks_.back();
        char* at = block.bytes.get() + used_;
        for (size_t c = 0; c < count; ++c) {
            const char* text = cells[c].text();
            const size_t length = std::strlen(text) + 1;
            std::memcpy(at, text, length);
            at += length;
        }
        used_ += bytes;
        kept_ += bytes;
        ++block.rows;
        return true;
    }

    bool whole() const { return !dropped_; }

    // Gives each kept row, in order, to `row`, its cells' texts in `texts`.
    template <typename Row>
    void replay(size_t count, const char** texts, Row&& row) const {
        for (const Block& block : blocks_) {
            const char* at = block.bytes.get();
            for (size_t r = 0; r < block.rows; ++r) {
                for (size_t c = 0; c < count; ++c) {
                    texts[c] = at;
                    at += std::strlen(at) + 1;
                }
                row();
            }
        }
    }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t rows;
    };

    void drop() {
        dropped_ = true;
        blocks_.clear();
        blocks_.shrink_to_fit();
    }

    std::vector<Block> blocks_;
    size_t used_ = 0;  // of the last block
    size_t kept_ = 0;
    bool dropped_ = false;
};

// Text: the first call measures (keeping the cells where it can), then the
// rows are written from what was kept, or from a second call.
class TextRows : public Rows {
public:
    TextRows(const Column* columns, size_t count, const TextLayout& layout, Output& out)
        : columns_(columns), count_(count), layout_(layout), out_(out), widths_(count), texts_(count) {
        for (size_t c = 0; c < count; ++c) widths_[c] = screenColumns(columns[c].name, std::strlen(columns[c].name));
        headings_ = widths_;
    }

    void add(const Cell* cells) override {
        if (measuring_) {
            for (size_t c = 0; c < count_; ++c) {
                const char* text = cells[c].text();
                widths_[c] = std::max(widths_[c], screenColumns(text, std::strlen(text)));
            }
            kept_.keep(cells, count_);
            return;
        }
        line_.clear();
        for (size_t c = 0; c < count_; ++c) cell(c, cells[c].text());
        end();
    }

    // Ends the measuring: fits the widths to the line and writes the heading.
    // True when the rows were kept, and are written too.
    bool startWriting() {
        measuring_ = false;
        if (layout_.lineWidth > 0) fit();
        line_.clear();
        for (size_t c = 0; c < count_; ++c) cell(c, columns_[c].name);
        end();
        if (!kept_.whole()) return false;
        kept_.replay(count_, texts_.data(), [this] {
            line_.clear();
            for (size_t c = 0; c < count_; ++c) cell(c, texts_[c]);
            end();
        });
        return true;
    }

private:
    bool cuts(size_t c) const { return layout_.lineWidth > 0 && columns_[c].keep > 0; }

    // The columns that give way narrow, in their order, each no further than
    // it keeps; none does where even that leaves the line too wide (the
    // terminal breaks it then all the same, and nothing is lost).
    void fit() {
        size_t total = layout_.gap * (count_ > 0 ? count_ - 1 : 0);
        for (size_t w : widths_) total += w;
        size_t room = 0;
        for (size_t c = 0; c < count_; ++c) {
            if (cuts(c)) room += widths_[c] - std::min(widths_[c], std::max(columns_[c].keep, headings_[c]));
        }
        if (total - room > layout_.lineWidth) return;
        for (size_t c = 0; c < count_ && total > layout_.lineWidth; ++c) {
            if (!cuts(c)) continue;
            const size_t floor = std::max(columns_[c].keep, headings_[c]);
            if (widths_[c] <= floor) continue;
            const size_t narrower = std::min(widths_[c] - floor, total - layout_.lineWidth);
            widths_[c] -= narrower;
            total -= narrower;
        }
    }

    void cell(size_t c, const char* text) {
        if (c > 0) line_.append(layout_.gap, ' ');
        // A cut that stops before a wide letter leaves a column over.
        size_t shown = 0;
        const char* shownText = text;
        size_t length = 0;
        if (cuts(c)) {
            cell_.clear();
            shown = addCut(cell_, text, widths_[c]);
            shownText = cell_.data();
            length = cell_.size();
        } else {
            length = std::strlen(text);
            shown = screenColumns(text, length);
        }
        const size_t pad = widths_[c] > shown ? widths_[c] - shown : 0;
        if (columns_[c].right) line_.append(pad, ' ');
        line_.append(shownText, length);
        if (!columns_[c].right) line_.append(pad, ' ');
    }

    void end() {
        while (!line_.empty() && line_.back() == ' ') line_.pop_back();
        line_ += '\n';
        out_.put(line_);
    }

    const Column* columns_;
    size_t count_;
    TextLayout layout_;
    Output& out_;
    std::vector<size_t> widths_;
    std::vector<size_t> headings_;
    std::vector<const char*> texts_;
    KeptCells kept_;
    std::string line_;
    std::string cell_;
    bool measuring_ = true;
};

void csvField(std::string& line, const Cell& cell) {
    const char* text = cell.text();
    size_t length = 0;
    bool quoted = false;
    for (char c; (c = text[length]) != '\0'; ++length) quoted |= c == ',' || c == '"' || c == '\r' || c == '\n';
    if (!quoted) {
        line.append(text, length);
        return;
    }
    line += '"';
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"') line += '"';
        line += *p;
    }
    line += '"';
}

class CsvRows : public Rows {
public:
    CsvRows(const Column* columns, size_t count, Output& out) : count_(count), out_(out) {
        std::string header;
        for (size_t c = 0; c < count; ++c) {
            if (c > 0) header += ',';
            csvField(header, Cell(columns[c].name));
        }
        header += "\r\n";
        out_.put(header);
    }
    void add(const Cell* cells) override {
        line_.clear();
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) line_ += ',';
            csvField(line_, cells[c]);
        }
        line_ += "\r\n";
        out_.put(line_);
    }

private:
    size_t count_;
    Output& out_;
    std::string line_;
};

void jsonString(std::string& line, const char* text) {
    static constexpr char Hex[] = "0123456789abcdef";
    line += '"';
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if (*p == '"' || *p == '\\') {
            line += '\\';
            line += *p;
        } else if (byte < 0x20) {
            line += "\\u00";
            line += Hex[byte >> 4];
            line += Hex[byte & 0x0F];
        } else {
            line += *p;
        }
    }
    line += '"';
}

class JsonRows : public Rows {
public:
    JsonRows(const Column* columns, size_t count, Output& out) : columns_(columns), count_(count), out_(out) {}
    ~JsonRows() { out_.put(first_ ? "[]\n" : "\n]\n"); }
    JsonRows(const JsonRows&) = delete;
    JsonRows& operator=(const JsonRows&) = delete;

    void add(const Cell* cells) override {
        line_ = first_ ? "[\n{" : ",\n{";
        first_ = false;
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) line_ += ',';
            jsonString(line_, columns_[c].name);
            line_ += ':';
            if (cells[c].none()) {
                line_ += "null";
            } else if (cells[c].isNumber()) {
                line_ += cells[c].text();
            } else {
                jsonString(line_, cells[c].text());
            }
        }
        line_ += '}';
        out_.put(line_);
    }

private:
    const Column* columns_;
    size_t count_;
    Output& out_;
    std::string line_;
    bool first_ = true;
};

}  // namespace

void Cell::setNumber(long long number) {
    number_ = true;
    const bool negative = number < 0;
    auto magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
    char reversed[24];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t at = 0;
    if (negative) digits_[at++] = '-';
    while (n > 0) digits_[at++] = reversed[--n];
    digits_[at] = '\0';
}

size_t screenColumns(const char* text, size_t length) {
    size_t columns = 0;
    for (size_t at = 0; at < length;) {
        // ASCII, a column a byte, without decoding.
        if (static_cast<uint8_t>(text[at]) < 0x80) {
            ++columns;
            ++at;
            continue;
        }
        columns += columnsOf(decode(text, length, at));
    }
    return columns;
}

bool writeRows(const Column* columns, size_t count, ListFormat format, const TextLayout& layout,
               FunctionRef<bool(Rows&)> rows, CommandOutput& out) {
    Output data(out);
    switch (format) {
        case ListFormat::Csv: {
            CsvRows csv(columns, count, data);
            return rows(csv);
        }
        case ListFormat::Json: {
            JsonRows json(columns, count, data);
            return rows(json);
        }
        case ListFormat::Text: {
            TextRows text(columns, count, layout, data);
            if (!rows(text)) return false;
            return text.startWriting() || rows(text);
        }
    }
    return false;
}

}  // namespace rosterix::commands
