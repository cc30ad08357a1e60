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

// True when the text is ASCII throughout: a column a byte.
bool isAscii(const char* text, size_t length) {
    uint64_t high = 0;
    if (length >= 8) {
        // The last word taken where the text ends, over bytes already seen.
        size_t at = 0;
        for (; at + 8 < length; at += 8) {
            uint64_t word;
            std::memcpy(&word, text + at, 8);
            high |= word;
        }
        uint64_t word;
        std::memcpy(&word, text + length - 8, 8);
        high |= word;
    } else if (length >= 4) {
        uint32_t first, last;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + length - 4, 4);
        high = first | last;
    } else {
        for (size_t at = 0; at < length; ++at) high |= static_cast<uint8_t>(text[at]);
    }
    return (high & 0x8080808080808080ULL) == 0;
}

// Eight bytes at once: the top bit of each byte of `word` that is `byte`.
uint64_t bytesEqual(uint64_t word, uint8_t byte) {
    const uint64_t x = word ^ (0x0101010101010101ULL * byte);
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// The bytes of a text eight at a time, the last word taken where it ends
// (over bytes already seen) and a short text filled up with `filler`:
// true when `found` is true of a word.
template <typename Found>
bool anyWord(const char* text, size_t length, uint8_t filler, Found found) {
    uint64_t word;
    if (length < 8) {
        word = 0x0101010101010101ULL * filler;
        for (size_t i = 0; i < length; ++i) {
            word &= ~(uint64_t{0xFF} << (8 * i));
            word |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
        }
        return found(word);
    }
    for (size_t at = 0; at + 8 < length; at += 8) {
        std::memcpy(&word, text + at, 8);
        if (found(word)) return true;
    }
    std::memcpy(&word, text + length - 8, 8);
    return found(word);
}

// True when the text holds a comma, a quote or a line end.
bool needsQuotes(const char* text, size_t length) {
    return anyWord(text, length, 'a', [](uint64_t word) {
        return (bytesEqual(word, ',') | bytesEqual(word, '"') | bytesEqual(word, '\r') | bytesEqual(word, '\n')) != 0;
    });
}

// True when the text holds a quote, a backslash or a control byte.
bool needsEscapes(const char* text, size_t length) {
    return anyWord(text, length, 'a', [](uint64_t word) {
        // Below 0x20: the bytes of 0x80 and above are never taken for one.
        const uint64_t control = (word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL;
        return (bytesEqual(word, '"') | bytesEqual(word, '\\') | control) != 0;
    });
}

// The bytes of a cell as it is written: its text, or its number's digits or
// its flags' letters made in `scratch` (Scratch bytes).
struct Shown {
    const char* bytes = "";
    size_t length = 0;
};

constexpr size_t Scratch = 40;

size_t digitsOf(long long number, char* scratch, const char*& start) {
    const bool negative = number < 0;
    auto magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
    char* const end = scratch + Scratch;
    char* at = end;
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--at = '-';
    start = at;
    return static_cast<size_t>(end - at);
}

// The digits of `number` written at `at`; the byte after them.
char* putDigits(char* at, long long number) {
    char digits[Scratch];
    const char* start = nullptr;
    const size_t length = digitsOf(number, digits, start);
    std::memcpy(at, start, length);
    return at + length;
}

Shown shown(const Cell& cell, char* scratch) {
    Shown s;
    switch (cell.kind()) {
        case Cell::Kind::None: break;
        case Cell::Kind::Text:
            s.bytes = cell.text();
            s.length = cell.length();
            break;
        case Cell::Kind::Number: s.length = digitsOf(cell.number(), scratch, s.bytes); break;
        case Cell::Kind::Flags:
            s.length = flagText(cell.flags(), cell.form(), scratch);
            s.bytes = scratch;
            break;
    }
    return s;
}

// The bytes of the text that fit in `room` screen columns before an
// ellipsis, the marks that combine with the last letter kept among them;
// `columns` is set to the screen columns they take.
size_t cutAt(const char* text, size_t length, size_t room, size_t& columns) {
    size_t at = 0;
    size_t taken = 0;
    while (at < length) {
        size_t next = at;
        const size_t width = columnsOf(decode(text, length, next));
        if (taken + width > room - 1) break;
        taken += width;
        at = next;
    }
    while (at < length) {
        size_t next = at;
        if (columnsOf(decode(text, length, next)) != 0) break;
        at = next;
    }
    columns = taken;
    return at;
}

// The data of the table, in blocks of the command's output: a line is made
// in place where it fits.
class Output {
public:
    explicit Output(CommandOutput& out) : out_(out) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for `bytes` bytes; commit gives the end of what was made there.
    char* reserve(size_t bytes) {
        if (bytes > Capacity - used_) {
            flush();
            if (bytes > Capacity) {
                large_.resize(bytes);
                inLarge_ = true;
                return large_.data();
            }
        }
        return bytes_ + used_;
    }
    void commit(const char* end) {
        if (inLarge_) {
            inLarge_ = false;
            out_.data(large_.data(), static_cast<size_t>(end - large_.data()));
            return;
        }
        used_ = static_cast<size_t>(end - bytes_);
    }
    void put(const char* text, size_t length) {
        char* at = reserve(length);
        std::memcpy(at, text, length);
        commit(at + length);
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void flush() {
        if (used_ > 0) out_.data(bytes_, used_);
        used_ = 0;
    }

private:
    static constexpr size_t Capacity = 16384;
    CommandOutput& out_;
    char bytes_[Capacity];
    size_t used_ = 0;
    std::vector<char> large_;
    bool inLarge_ = false;
};

size_t varintSize(size_t value) {
    size_t bytes = 1;
    for (; value >= 0x80; value >>= 7) ++bytes;
    return bytes;
}

// Blanks, sixteen at a time: up to 15 bytes past them are written over too,
// which the room of a line allows for.
char* spaces(char* at, size_t count) {
    for (size_t i = 0; i < count; i += 16) std::memcpy(at + i, "                ", 16);
    return at + count;
}

char* putVarint(char* at, size_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

size_t takeVarint(const char*& at) {
    size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<uint8_t>(*at++);
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

// The screen columns of flags in a form, as flagText writes them: each a
// letter or a dash.
size_t flagColumns(uint32_t value, FlagForm form) {
    // Counted in the register: std::popcount is a library call where the
    // processor's own count is not assumed.
    uint32_t v = value - ((value >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    const auto on = static_cast<size_t>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
    switch (form) {
        case FlagForm::Dashes: return 32;
        case FlagForm::Letters: return on > 0 ? on : 1;
        case FlagForm::Bare: return on;
    }
    return 0;
}

// The cells of the rows as the measuring read them, kept so that the text
// is written without reading the rows again, in blocks that are never
// moved: a text (digits too) as its length, its screen columns where they
// are not its length, and its bytes; flags as their value. Past KeptMost
// bytes nothing more is kept and the rows are read a second time. A block
// has Slack bytes past its end, so that a short text is copied out of it a
// whole word at a time.
class KeptCells {
public:
    static constexpr size_t BlockSize = 64 * 1024;
    static constexpr size_t KeptMost = 2 * 1024 * 1024;
    static constexpr size_t Slack = 16;

    // The tags of a kept cell; flags add their form.
    static constexpr uint8_t AsciiText = 0;
    static constexpr uint8_t WideText = 1;
    static constexpr uint8_t Flags = 2;

    // Room for a row of `bytes` bytes; null (and nothing kept any more) past
    // the limit. commit gives the end of what was written there.
    char* room(size_t bytes) {
        if (dropped_) return nullptr;
        if (bytes > BlockSize || kept_ + bytes > KeptMost) {
            drop();
            return nullptr;
        }
        if (blocks_.empty() || used_ + bytes > BlockSize) {
            blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(BlockSize + Slack), 0});
            used_ = 0;
        }
        return blocks_.back().bytes.get() + used_;
    }
    void commit(const char* end) {
        Block& block = blocks_.back();
        const auto used = static_cast<size_t>(end - (block.bytes.get() + used_));
        used_ += used;
        kept_ += used;
        ++block.rows;
    }

    bool whole() const { return !dropped_; }

    // Gives the start of each kept row, in order, to `row`, which gives
    // back its end.
    template <typename Row>
    void replay(Row&& row) const {
        for (const Block& block : blocks_) {
            const char* at = block.bytes.get();
            for (size_t r = 0; r < block.rows; ++r) at = row(at);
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
        : columns_(columns),
          count_(count),
          layout_(layout),
          out_(out),
          widths_(count),
          texts_(count),
          shownColumns_(count),
          unmeasured_(count),
          scratch_(count * Scratch) {
        for (size_t c = 0; c < count; ++c) widths_[c] = screenColumns(columns[c].name, std::strlen(columns[c].name));
        headings_ = widths_;
    }

    void add(const Cell* cells) override {
        // The bytes each cell is kept in; digits and flags are made here,
        // flags kept as their value.
        size_t bytes = 0;
        // The widths grow while measuring only; a second call writes into
        // the ones measured.
        size_t* const widest = measuring_ ? widths_.data() : unmeasured_.data();
        for (size_t c = 0; c < count_; ++c) {
            const Cell& cell = cells[c];
            switch (cell.kind()) {
                case Cell::Kind::Flags:
                    shownColumns_[c] = flagColumns(cell.flags().value(), cell.form());
                    widest[c] = std::max(widest[c], shownColumns_[c]);
                    bytes += 5;
                    continue;
                case Cell::Kind::None: texts_[c] = {}; break;
                case Cell::Kind::Text:
                    texts_[c] = {cell.text(), cell.length()};
                    shownColumns_[c] =
                        isAscii(cell.text(), cell.length()) ? cell.length() : screenColumns(cell.text(), cell.length());
                    break;
                case Cell::Kind::Number:
                    texts_[c].length = digitsOf(cell.number(), scratch_.data() + c * Scratch, texts_[c].bytes);
                    break;
            }
            const size_t length = texts_[c].length;
            if (cell.kind() != Cell::Kind::Text) shownColumns_[c] = length;
            widest[c] = std::max(widest[c], shownColumns_[c]);
            bytes += 1 + varintSize(length) + length + (shownColumns_[c] == length ? 0 : varintSize(shownColumns_[c]));
        }
        if (!measuring_) {
            for (size_t c = 0; c < count_; ++c) {
                if (cells[c].kind() == Cell::Kind::Flags) texts_[c] = shown(cells[c], scratch_.data() + c * Scratch);
            }
            line();
            return;
        }
        char* at = kept_.room(bytes);
        if (at == nullptr) return;
        keptMost_ = std::max(keptMost_, bytes);
        for (size_t c = 0; c < count_; ++c) {
            if (cells[c].kind() == Cell::Kind::Flags) {
                *at++ = static_cast<char>(KeptCells::Flags + static_cast<uint8_t>(cells[c].form()));
                const uint32_t value = cells[c].flags().value();
                std::memcpy(at, &value, 4);
                at += 4;
                continue;
            }
            const size_t length = texts_[c].length;
            const bool ascii = shownColumns_[c] == length;
            *at++ = static_cast<char>(ascii ? KeptCells::AsciiText : KeptCells::WideText);
            at = putVarint(at, length);
            if (!ascii) at = putVarint(at, shownColumns_[c]);
            std::memcpy(at, texts_[c].bytes, length);
            at += length;
        }
        kept_.commit(at);
    }

    // Ends the measuring: fits the widths to the line and writes the heading.
    // True when the rows were kept, and are written too.
    bool startWriting() {
        measuring_ = false;
        if (layout_.lineWidth > 0) fit();
        for (size_t c = 0; c < count_; ++c) {
            texts_[c] = {columns_[c].name, std::strlen(columns_[c].name)};
            shownColumns_[c] = headings_[c];
        }
        line();
        if (!kept_.whole()) return false;
        // The most a kept line takes: the bytes of its texts are at most those
        // of the largest row kept, flags at most 33 each.
        lineMost_ = 1 + keptMost_;
        for (size_t c = 0; c < count_; ++c) lineMost_ += layout_.gap + widths_[c] + sizeof Ellipsis + 16 + 33;
        kept_.replay([this](const char* at) { return keptLine(at); });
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

    // Cell c of `taken` screen columns padded to its column's width (cut
    // where the column gives way).
    char* cell(char* at, size_t c, const char* bytes, size_t length, size_t taken) const {
        const size_t width = widths_[c];
        bool cut = false;
        if (taken > width && cuts(c)) {
            // A cut that stops before a wide letter leaves a column over.
            cut = true;
            if (width == 0) {
                length = 0;
                taken = 0;
            } else {
                length = cutAt(bytes, length, width, taken);
                ++taken;
            }
        }
        const size_t pad = width > taken ? width - taken : 0;
        if (columns_[c].right) at = spaces(at, pad);
        std::memcpy(at, bytes, length);
        at += length;
        if (cut && width > 0) {
            std::memcpy(at, Ellipsis, sizeof Ellipsis - 1);
            at += sizeof Ellipsis - 1;
        }
        if (!columns_[c].right) at = spaces(at, pad);
        return at;
    }

    // Ends the line begun at start: the blanks at its end dropped.
    void endLine(char* start, char* at) {
        while (at > start && at[-1] == ' ') --at;
        *at++ = '\n';
        out_.commit(at);
    }

    // The line of texts_.
    void line() {
        size_t most = 1;
        for (size_t c = 0; c < count_; ++c) most += layout_.gap + widths_[c] + texts_[c].length + sizeof Ellipsis + 16;
        char* const start = out_.reserve(most);
        char* at = start;
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) at = spaces(at, layout_.gap);
            at = cell(at, c, texts_[c].bytes, texts_[c].length, shownColumns_[c]);
        }
        endLine(start, at);
    }

    // The line of the row kept at `kept`; gives the end of the row. Flags
    // and the texts that fit their column are written in place.
    const char* keptLine(const char* kept) {
        char* const start = out_.reserve(lineMost_);
        char* at = start;
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) at = spaces(at, layout_.gap);
            const auto tag = static_cast<uint8_t>(*kept++);
            const size_t width = widths_[c];
            const bool right = columns_[c].right;
            if (tag >= KeptCells::Flags) {
                uint32_t value;
                std::memcpy(&value, kept, 4);
                kept += 4;
                const auto form = static_cast<FlagForm>(tag - KeptCells::Flags);
                const size_t taken = flagColumns(value, form);
                if (taken > width && cuts(c)) {
                    char* made = scratch_.data() + c * Scratch;
                    at = cell(at, c, made, flagText(FlagSet(value), form, made), taken);
                    continue;
                }
                const size_t pad = width > taken ? width - taken : 0;
                if (right) at = spaces(at, pad);
                at += flagText(FlagSet(value), form, at);
                if (!right) at = spaces(at, pad);
                continue;
            }
            size_t length = static_cast<uint8_t>(*kept);
            if (length < 0x80) {
                ++kept;
            } else {
                length = takeVarint(kept);
            }
            const size_t taken = tag == KeptCells::AsciiText ? length : takeVarint(kept);
            const char* bytes = kept;
            kept += length;
            if (taken > width && cuts(c)) {
                at = cell(at, c, bytes, length, taken);
                continue;
            }
            const size_t pad = width > taken ? width - taken : 0;
            if (right) at = spaces(at, pad);
            if (length <= KeptCells::Slack) {
                std::memcpy(at, bytes, KeptCells::Slack);
            } else {
                std::memcpy(at, bytes, length);
            }
            at += length;
            if (!right) at = spaces(at, pad);
        }
        endLine(start, at);
        return kept;
    }

    const Column* columns_;
    size_t count_;
    TextLayout layout_;
    Output& out_;
    std::vector<size_t> widths_;
    std::vector<size_t> headings_;
    std::vector<Shown> texts_;
    std::vector<size_t> shownColumns_;
    std::vector<size_t> unmeasured_;  // what widest takes after the measuring
    std::vector<char> scratch_;
    KeptCells kept_;
    size_t keptMost_ = 0;  // the bytes of the largest row kept
    size_t lineMost_ = 0;
    bool measuring_ = true;
};

// A field quoted where it holds a comma, a quote or a line end, a quote
// doubled in it; at most 2 * length + 2 bytes.
char* csvField(char* at, const char* text, size_t length, bool plain) {
    if (plain || !needsQuotes(text, length)) {
        std::memcpy(at, text, length);
        return at + length;
    }
    *at++ = '"';
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"') *at++ = '"';
        *at++ = text[i];
    }
    *at++ = '"';
    return at;
}

class CsvRows : public Rows {
public:
    CsvRows(const Column* columns, size_t count, Output& out) : count_(count), out_(out), texts_(count), plain_(count) {
        for (size_t c = 0; c < count; ++c) texts_[c] = {columns[c].name, std::strlen(columns[c].name)};
        line();
    }
    // Each field made in place: digits and flag letters, which are never
    // quoted, straight into the line.
    void add(const Cell* cells) override {
        size_t most = 2;
        for (size_t c = 0; c < count_; ++c) {
            most += (cells[c].kind() == Cell::Kind::Text ? 2 * cells[c].length() : Scratch) + 3;
        }
        char* at = out_.reserve(most);
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) *at++ = ',';
            const Cell& cell = cells[c];
            switch (cell.kind()) {
                case Cell::Kind::None: break;
                case Cell::Kind::Text: at = csvField(at, cell.text(), cell.length(), false); break;
                case Cell::Kind::Number: at = putDigits(at, cell.number()); break;
                case Cell::Kind::Flags: at += flagText(cell.flags(), cell.form(), at); break;
            }
        }
        *at++ = '\r';
        *at++ = '\n';
        out_.commit(at);
    }

private:
    void line() {
        size_t most = 2;
        for (size_t c = 0; c < count_; ++c) most += 2 * texts_[c].length + 3;
        char* at = out_.reserve(most);
        for (size_t c = 0; c < count_; ++c) {
            if (c > 0) *at++ = ',';
            at = csvField(at, texts_[c].bytes, texts_[c].length, plain_[c]);
        }
        *at++ = '\r';
        *at++ = '\n';
        out_.commit(at);
    }

    size_t count_;
    Output& out_;
    std::vector<Shown> texts_;
    std::vector<uint8_t> plain_;
};

// A JSON string of the text; at most 6 * length + 2 bytes.
char* jsonString(char* at, const char* text, size_t length) {
    static constexpr char Hex[] = "0123456789abcdef";
    *at++ = '"';
    if (!needsEscapes(text, length)) {
        std::memcpy(at, text, length);
        at += length;
        *at++ = '"';
        return at;
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            *at++ = '\\';
            *at++ = c;
        } else if (byte < 0x20) {
            std::memcpy(at, "\\u00", 4);
            at[4] = Hex[byte >> 4];
            at[5] = Hex[byte & 0x0F];
            at += 6;
        } else {
            *at++ = c;
        }
    }
    *at++ = '"';
    return at;
}

class JsonRows : public Rows {
public:
    JsonRows(const Column* columns, size_t count, Output& out) : count_(count), out_(out), keys_(count) {
        // Each key with what comes before it: the brace or the comma.
        for (size_t c = 0; c < count; ++c) {
            const size_t length = std::strlen(columns[c].name);
            std::string& key = keys_[c];
            key.resize(6 * length + 4);
            char* at = key.data();
            *at++ = c == 0 ? '{' : ',';
            at = jsonString(at, columns[c].name, length);
            *at++ = ':';
            key.resize(static_cast<size_t>(at - key.data()));
        }
    }
    ~JsonRows() { out_.put(first_ ? "[]\n" : "\n]\n"); }
    JsonRows(const JsonRows&) = delete;
    JsonRows& operator=(const JsonRows&) = delete;

    // Each value made in place: digits and flag letters, which are never
    // escaped, straight into the line.
    void add(const Cell* cells) override {
        size_t most = 3;
        for (size_t c = 0; c < count_; ++c) {
            most += keys_[c].size() + (cells[c].kind() == Cell::Kind::Text ? 6 * cells[c].length() : Scratch) + 4;
        }
        char* at = out_.reserve(most);
        *at++ = first_ ? '[' : ',';
        *at++ = '\n';
        first_ = false;
        for (size_t c = 0; c < count_; ++c) {
            std::memcpy(at, keys_[c].data(), keys_[c].size());
            at += keys_[c].size();
            const Cell& cell = cells[c];
            switch (cell.kind()) {
                case Cell::Kind::None:
                    std::memcpy(at, "null", 4);
                    at += 4;
                    break;
                case Cell::Kind::Number: at = putDigits(at, cell.number()); break;
                case Cell::Kind::Text: at = jsonString(at, cell.text(), cell.length()); break;
                case Cell::Kind::Flags:
                    *at++ = '"';
                    at += flagText(cell.flags(), cell.form(), at);
                    *at++ = '"';
                    break;
            }
        }
        *at++ = '}';
        out_.commit(at);
    }

private:
    size_t count_;
    Output& out_;
    std::vector<std::string> keys_;
    bool first_ = true;
};

}  // namespace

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
