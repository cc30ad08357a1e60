// The rows of the commands as aligned text, CSV or JSON.
#include "core/commands/RowWriter.h"

#include <algorithm>
#include <bit>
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

// The bytes of a short text copied a few words at a time; a long one by
// memcpy. Gives the byte after them. Made in place wherever it is called: a
// call would cost as much as the copy.
[[gnu::always_inline]] inline char* putBytes(char* at, const char* bytes, size_t length) {
    if (length > 16) {
        std::memcpy(at, bytes, length);
    } else if (length >= 8) {
        uint64_t first, last;
        std::memcpy(&first, bytes, 8);
        std::memcpy(&last, bytes + length - 8, 8);
        std::memcpy(at, &first, 8);
        std::memcpy(at + length - 8, &last, 8);
    } else if (length >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + length - 4, 4);
        std::memcpy(at, &first, 4);
        std::memcpy(at + length - 4, &last, 4);
    } else if (length > 0) {
        at[0] = bytes[0];
        at[length / 2] = bytes[length / 2];
        at[length - 1] = bytes[length - 1];
    }
    return at + length;
}

// True when a word of eight bytes holds a comma, a quote or a line end.
struct CsvSpecial {
    bool operator()(uint64_t word) const {
        return (bytesEqual(word, ',') | bytesEqual(word, '"') | bytesEqual(word, '\r') | bytesEqual(word, '\n')) != 0;
    }
};

// True when a word of eight bytes holds a quote, a backslash or a control
// byte.
struct JsonSpecial {
    bool operator()(uint64_t word) const {
        // Below 0x20: the bytes of 0x80 and above are never taken for one.
        const uint64_t control = (word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL;
        return (bytesEqual(word, '"') | bytesEqual(word, '\\') | control) != 0;
    }
};

// Copies the text to `at` while `special` finds nothing in its bytes, taken
// eight at a time (the last eight where the text ends, over bytes already
// seen; a short text in two words of four, or its bytes filled up with 'a',
// which no format escapes). False where it finds something, with part of
// the text copied.
template <typename Special>
bool copyPlain(char* at, const char* text, size_t length, Special special) {
    uint64_t word;
    if (length >= 8) {
        for (size_t i = 0; i + 8 < length; i += 8) {
            std::memcpy(&word, text + i, 8);
            if (special(word)) return false;
            std::memcpy(at + i, &word, 8);
        }
        std::memcpy(&word, text + length - 8, 8);
        if (special(word)) return false;
        std::memcpy(at + length - 8, &word, 8);
        return true;
    }
    if (length >= 4) {
        uint32_t first, last;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + length - 4, 4);
        if (special(first | (uint64_t{last} << 32))) return false;
        std::memcpy(at, &first, 4);
        std::memcpy(at + length - 4, &last, 4);
        return true;
    }
    if (length == 0) return true;
    word = 0x6161616161616161ULL & ~uint64_t{0xFFFFFF};
    word |= uint64_t{static_cast<uint8_t>(text[0])} | uint64_t{static_cast<uint8_t>(text[length / 2])} << 8 |
            uint64_t{static_cast<uint8_t>(text[length - 1])} << 16;
    if (special(word)) return false;
    putBytes(at, text, length);
    return true;
}

// The bytes a cell's digits or flags take at most, and made apart from the
// line where they must be cut.
constexpr size_t Scratch = 40;

// The digits of every number below 100, two each: "00" to "99".
struct DigitPairs {
    char text[200];
};

constexpr DigitPairs makeDigitPairs() {
    DigitPairs pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs.text[2 * n] = static_cast<char>('0' + n / 10);
        pairs.text[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}

constexpr DigitPairs Pairs = makeDigitPairs();

unsigned long long magnitudeOf(long long number) {
    return number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
}

// The powers of ten that fit in 64 bits.
constexpr struct PowersOfTen {
    unsigned long long of[20];
} Tens = [] {
    PowersOfTen tens{};
    tens.of[0] = 1;
    for (int n = 1; n < 20; ++n) tens.of[n] = tens.of[n - 1] * 10;
    return tens;
}();

size_t digitCount(unsigned long long value) {
    // From the bits: log10(2) is about 1233 / 4096, which gives the count
    // or one less. The lowest bit set changes no count, and makes 0 one
    // digit.
    const unsigned long long odd = value | 1;
    const auto bits = static_cast<size_t>(64 - std::countl_zero(odd));
    const size_t guess = (bits * 1233) >> 12;
    return guess + (odd >= Tens.of[guess] ? 1 : 0);
}

// The screen columns of a number's digits, its sign among them.
size_t numberColumns(long long number) { return (number < 0 ? 1 : 0) + digitCount(magnitudeOf(number)); }

// The `count` digits of `magnitude` written at `at`; gives the byte after
// them.
char* putDigits(char* at, unsigned long long magnitude, size_t count) {
    char* const end = at + count;
    char* digit = end;
    for (; magnitude >= 100; magnitude /= 100) {
        digit -= 2;
        std::memcpy(digit, Pairs.text + 2 * (magnitude % 100), 2);
    }
    if (magnitude >= 10) {
        std::memcpy(digit - 2, Pairs.text + 2 * magnitude, 2);
    } else {
        digit[-1] = static_cast<char>('0' + magnitude);
    }
    return end;
}

// The digits of `number` written at `at`, a sign first where it is below 0;
// gives the byte after them.
char* putDigits(char* at, long long number) {
    const unsigned long long magnitude = magnitudeOf(number);
    if (number < 0) *at++ = '-';
    return putDigits(at, magnitude, digitCount(magnitude));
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

// The blanks that pad `taken` columns to `width`.
size_t padTo(size_t width, size_t taken) { return width > taken ? width - taken : 0; }

// Blanks, sixteen at a time and never fewer than 32: up to 32 bytes past
// them are written over too, which the room of a line allows for.
char* spaces(char* at, size_t count) {
    static constexpr char Blanks[] = "                ";
    std::memcpy(at, Blanks, 16);
    std::memcpy(at + 16, Blanks, 16);
    for (size_t i = 32; i < count; i += 16) std::memcpy(at + i, Blanks, 16);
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
    // The letters of each byte as flagText counts them (std::popcount is a
    // library call where the processor's own count is not assumed).
    const uint8_t* const count = FlagTextBytes.count;
    const size_t on =
        size_t{count[value & 0xFF]} + count[(value >> 8) & 0xFF] + count[(value >> 16) & 0xFF] + count[value >> 24];
    switch (form) {
        case FlagForm::Dashes: return 32;
        case FlagForm::Letters: return on > 0 ? on : 1;
        case FlagForm::Bare: return on;
    }
    return 0;
}

// The bytes a row's line may take: `fixed` for everything but the bytes of
// its texts, and `each` for every byte of them.
size_t lineBound(const Cell* cells, size_t count, size_t fixed, size_t each) {
    size_t texts = 0;
    for (size_t c = 0; c < count; ++c) texts += cells[c].length();
    return fixed + each * texts;
}

// The cells of the rows as the measuring read them, kept so that the text
// is written without reading the rows again, in blocks that are never
// moved. Each cell is a tag and what it needs: an ASCII text (a column a
// byte; a number as its digits) its bytes, the tag its length where that is
// short; any other text its length, its screen columns and its bytes; flags
// their value. Past KeptMost bytes nothing more is kept and the rows are
// read a second time. A block has Slack bytes past its end, so that a short
// text is copied out of it a whole word at a time.
class KeptCells {
public:
    static constexpr size_t BlockSize = 64 * 1024;
    static constexpr size_t KeptMost = 2 * 1024 * 1024;
    static constexpr size_t Slack = 16;

    // The tags of a kept cell.
    static constexpr uint8_t ShortAscii = 0x00;  // + its length, below LongAscii
    static constexpr uint8_t LongAscii = 0x40;   // its length follows
    static constexpr uint8_t WideText = 0x41;    // its length and its columns follow
    static constexpr uint8_t Nothing = 0x42;
    static constexpr uint8_t Flags = 0x43;  // + its form
    // The most a cell's tag and the numbers after it take, its text aside;
    // a number's digits are made in that room.
    static constexpr size_t CellMost = Scratch;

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
//
// A line is made with the blanks before each cell held back until something
// follows them: the padding after a cell, the gap and the padding before
// the next go out as one run, and the blanks at the line's end never do.
class TextRows : public Rows {
public:
    TextRows(const Column* columns, size_t count, const TextLayout& layout, Output& out)
        : columns_(columns),
          count_(count),
          layout_(layout),
          out_(out),
          widths_(count),
          plans_(count),
          scratch_(count * Scratch) {
        for (size_t c = 0; c < count; ++c) widths_[c] = screenColumns(columns[c].name, std::strlen(columns[c].name));
        headings_ = widths_;
    }

    void add(const Cell* cells) override {
        if (!measuring_) {
            cellsLine(cells);
            return;
        }
        char* at = keeping_ ? kept_.room(lineBound(cells, count_, count_ * KeptCells::CellMost, 1)) : nullptr;
        if (at == nullptr) {
            keeping_ = false;
            measure(cells);
            return;
        }
        char* const start = at;
        for (size_t c = 0; c < count_; ++c) {
            const Cell& cell = cells[c];
            size_t taken = 0;
            switch (cell.kind()) {
                case Cell::Kind::None: *at++ = static_cast<char>(KeptCells::Nothing); continue;
                case Cell::Kind::Word:
                case Cell::Kind::Text: {
                    const size_t length = cell.length();
                    const bool ascii = cell.kind() == Cell::Kind::Word || isAscii(cell.text(), length);
                    taken = ascii ? length : screenColumns(cell.text(), length);
                    if (!ascii) {
                        *at++ = static_cast<char>(KeptCells::WideText);
                        at = putVarint(putVarint(at, length), taken);
                    } else if (length < KeptCells::LongAscii) {
                        *at++ = static_cast<char>(KeptCells::ShortAscii + length);
                    } else {
                        *at++ = static_cast<char>(KeptCells::LongAscii);
                        at = putVarint(at, length);
                    }
                    at = putBytes(at, cell.text(), length);
                    break;
                }
                case Cell::Kind::Number: {
                    // Kept as the text of its digits.
                    char* const digits = putDigits(at + 1, cell.number());
                    taken = static_cast<size_t>(digits - (at + 1));
                    *at = static_cast<char>(KeptCells::ShortAscii + taken);
                    at = digits;
                    break;
                }
                case Cell::Kind::Flags: {
                    const uint32_t value = cell.flags().value();
                    taken = flagColumns(value, cell.form());
                    *at++ = static_cast<char>(KeptCells::Flags + static_cast<uint8_t>(cell.form()));
                    std::memcpy(at, &value, 4);
                    at += 4;
                    break;
                }
            }
            widths_[c] = std::max(widths_[c], taken);
        }
        keptMost_ = std::max(keptMost_, static_cast<size_t>(at - start));
        kept_.commit(at);
    }

    // Ends the measuring: fits the widths to the line and writes the heading.
    // True when the rows were kept, and are written too.
    bool startWriting() {
        measuring_ = false;
        if (layout_.lineWidth > 0) fit();
        // The most a line takes past the bytes of its texts: per column the
        // gap, its width of blanks, an ellipsis, digits or flags (33 at most)
        // and the 32 bytes a copy of blanks or of a short text may write
        // past its end.
        lineFixed_ = 1;
        for (size_t c = 0; c < count_; ++c) {
            plans_[c] = {widths_[c], layout_.gap, c, columns_[c].right, cuts(c)};
            lineFixed_ += layout_.gap + widths_[c] + sizeof Ellipsis + 33 + 32;
        }
        size_t headings = lineFixed_;
        for (size_t c = 0; c < count_; ++c) headings += std::strlen(columns_[c].name);
        char* const start = out_.reserve(headings);
        Pending line{start, 0};
        for (size_t c = 0; c < count_; ++c) {
            const char* name = columns_[c].name;
            text(line, plans_[c], name, std::strlen(name), headings_[c]);
        }
        endLine(start, line.at);
        if (!keeping_) return false;
        kept_.replay([this](const char* at) { return keptLine(at); });
        return true;
    }

private:
    // What a column needs to write a cell, and its place among them: the
    // lines are made from a copy of these, which the bytes written cannot
    // change.
    struct Plan {
        size_t width;
        size_t gap;  // the blanks after it
        size_t column;
        bool right;
        bool cuts;
    };

    // A line on its way: where it is, and the blanks held back.
    struct Pending {
        char* at;
        size_t blanks;
    };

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

    // The measuring of a row that is not kept.
    void measure(const Cell* cells) {
        for (size_t c = 0; c < count_; ++c) {
            const Cell& cell = cells[c];
            size_t taken = 0;
            switch (cell.kind()) {
                case Cell::Kind::None: continue;
                case Cell::Kind::Word: taken = cell.length(); break;
                case Cell::Kind::Text: taken = textColumns(cell.text(), cell.length()); break;
                case Cell::Kind::Number: taken = numberColumns(cell.number()); break;
                case Cell::Kind::Flags: taken = flagColumns(cell.flags().value(), cell.form()); break;
            }
            widths_[c] = std::max(widths_[c], taken);
        }
    }

    static size_t textColumns(const char* text, size_t length) {
        return isAscii(text, length) ? length : screenColumns(text, length);
    }

    // Before the bytes of cell c, of `taken` columns: the blanks held back,
    // and its padding where it is aligned right; after them, its padding
    // where it is aligned left is held back.
    static char* before(Pending& line, const Plan& plan, size_t taken) {
        if (plan.right) line.blanks += padTo(plan.width, taken);
        char* const at = spaces(line.at, line.blanks);
        line.blanks = 0;
        return at;
    }
    static void after(Pending& line, const Plan& plan, char* at, size_t taken) {
        line.at = at;
        line.blanks = (plan.right ? 0 : padTo(plan.width, taken)) + plan.gap;
    }

    // Cell c, a text of `taken` screen columns: cut with an ellipsis where
    // its column gives way and it is wider than that.
    static void text(Pending& line, const Plan& plan, const char* bytes, size_t length, size_t taken) {
        if (taken > plan.width && plan.cuts) {
            // A cut that stops before a wide letter leaves a column over.
            if (plan.width == 0) {
                length = 0;
                taken = 0;
            } else {
                length = cutAt(bytes, length, plan.width, taken);
                ++taken;
            }
            char* at = before(line, plan, taken);
            std::memcpy(at, bytes, length);
            at += length;
            if (plan.width > 0) {
                std::memcpy(at, Ellipsis, sizeof Ellipsis - 1);
                at += sizeof Ellipsis - 1;
            }
            after(line, plan, at, taken);
            return;
        }
        char* at = before(line, plan, taken);
        at = putBytes(at, bytes, length);
        after(line, plan, at, taken);
    }

    // Cell c, a number: never cut, as no column of numbers gives way.
    void number(Pending& line, const Plan& plan, long long value) const {
        const unsigned long long magnitude = magnitudeOf(value);
        const size_t digits = digitCount(magnitude);
        const size_t taken = digits + (value < 0 ? 1 : 0);
        if (taken > plan.width && plan.cuts) {
            char* made = scratch_.data() + plan.column * Scratch;
            text(line, plan, made, static_cast<size_t>(putDigits(made, value) - made), taken);
            return;
        }
        char* at = before(line, plan, taken);
        if (value < 0) *at++ = '-';
        after(line, plan, putDigits(at, magnitude, digits), taken);
    }

    // Cell c, flags: a letter or a dash a column, so the text's length is
    // its width.
    void flags(Pending& line, const Plan& plan, uint32_t value, FlagForm form) const {
        if (!plan.right && !plan.cuts) {
            char* at = before(line, plan, 0);
            const size_t length = flagText(FlagSet(value), form, at);
            after(line, plan, at + length, length);
            return;
        }
        char* made = scratch_.data() + plan.column * Scratch;
        const size_t length = flagText(FlagSet(value), form, made);
        text(line, plan, made, length, length);
    }

    // Cell c, nothing: its width of blanks, held back.
    static void nothing(Pending& line, const Plan& plan) { line.blanks += plan.width + plan.gap; }

    // Ends the line begun at start: the blanks held back are dropped, and
    // so are those at the end of its last text.
    void endLine(char* start, char* at) {
        while (at > start && at[-1] == ' ') --at;
        *at++ = '\n';
        out_.commit(at);
    }

    // The line of the row given again after the measuring.
    void cellsLine(const Cell* cells) {
        char* const start = out_.reserve(lineBound(cells, count_, lineFixed_, 1));
        Pending line{start, 0};
        const Plan* const plans = plans_.data();
        const size_t count = count_;
        for (size_t c = 0; c < count; ++c) {
            const Cell& cell = cells[c];
            const Plan& plan = plans[c];
            switch (cell.kind()) {
                case Cell::Kind::None: nothing(line, plan); break;
                case Cell::Kind::Word: text(line, plan, cell.text(), cell.length(), cell.length()); break;
                case Cell::Kind::Text:
                    text(line, plan, cell.text(), cell.length(), textColumns(cell.text(), cell.length()));
                    break;
                case Cell::Kind::Number: number(line, plan, cell.number()); break;
                case Cell::Kind::Flags: flags(line, plan, cell.flags().value(), cell.form()); break;
            }
        }
        endLine(start, line.at);
    }

    // The line of the row kept at `kept`; gives the end of the row.
    const char* keptLine(const char* kept) {
        char* const start = out_.reserve(lineFixed_ + keptMost_);
        Pending line{start, 0};
        const Plan* const plans = plans_.data();
        const size_t count = count_;
        for (size_t c = 0; c < count; ++c) {
            const Plan& plan = plans[c];
            const auto tag = static_cast<uint8_t>(*kept++);
            if (tag < KeptCells::LongAscii) {
                // A short text: a whole word copied where it fits.
                const size_t length = tag;
                if (length > plan.width && plan.cuts) {
                    text(line, plan, kept, length, length);
                } else {
                    char* at = before(line, plan, length);
                    std::memcpy(at, kept, KeptCells::Slack);
                    if (length > KeptCells::Slack) std::memcpy(at, kept, length);
                    after(line, plan, at + length, length);
                }
                kept += length;
            } else if (tag < KeptCells::Nothing) {
                const size_t length = takeVarint(kept);
                const size_t taken = tag == KeptCells::WideText ? takeVarint(kept) : length;
                text(line, plan, kept, length, taken);
                kept += length;
            } else if (tag == KeptCells::Nothing) {
                nothing(line, plan);
            } else {
                uint32_t value;
                std::memcpy(&value, kept, 4);
                kept += 4;
                flags(line, plan, value, static_cast<FlagForm>(tag - KeptCells::Flags));
            }
        }
        endLine(start, line.at);
        return kept;
    }

    const Column* columns_;
    size_t count_;
    TextLayout layout_;
    Output& out_;
    std::vector<size_t> widths_;
    std::vector<size_t> headings_;
    std::vector<Plan> plans_;
    mutable std::vector<char> scratch_;
    KeptCells kept_;
    size_t keptMost_ = 0;  // the bytes of the largest row kept
    size_t lineFixed_ = 0;
    bool measuring_ = true;
    bool keeping_ = true;
};

// A field quoted where it holds a comma, a quote or a line end, a quote
// doubled in it; at most 2 * length + 2 bytes.
char* csvField(char* at, const char* text, size_t length) {
    if (copyPlain(at, text, length, CsvSpecial{})) return at + length;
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
    // Each cell but a text (a number's digits, flags, a separator and the
    // line's end) takes at most Scratch + 1 bytes; a copy writes up to 16
    // bytes past its end.
    CsvRows(const Column* columns, size_t count, Output& out)
        : count_(count), out_(out), fixed_(count * (Scratch + 3) + 2 + 16) {
        size_t heading = 2;
        for (size_t c = 0; c < count; ++c) heading += 2 * std::strlen(columns[c].name) + 3;
        char* at = out_.reserve(heading);
        for (size_t c = 0; c < count; ++c) {
            at = csvField(at, columns[c].name, std::strlen(columns[c].name));
            *at++ = ',';
        }
        endLine(at);
    }
    // Each field made in place: digits, words and flag letters, which are
    // never quoted, straight into the line.
    void add(const Cell* cells) override {
        char* at = out_.reserve(lineBound(cells, count_, fixed_, 2));
        for (size_t c = 0; c < count_; ++c) {
            const Cell& cell = cells[c];
            switch (cell.kind()) {
                case Cell::Kind::None: break;
                case Cell::Kind::Text: at = csvField(at, cell.text(), cell.length()); break;
                case Cell::Kind::Word: at = putBytes(at, cell.text(), cell.length()); break;
                case Cell::Kind::Number: at = putDigits(at, cell.number()); break;
                case Cell::Kind::Flags: at += flagText(cell.flags(), cell.form(), at); break;
            }
            *at++ = ',';
        }
        endLine(at);
    }

private:
    // The line ends where its last separator stands.
    void endLine(char* at) {
        if (count_ > 0) --at;
        *at++ = '\r';
        *at++ = '\n';
        out_.commit(at);
    }

    size_t count_;
    Output& out_;
    size_t fixed_;
};

// A JSON string of the text; at most 6 * length + 2 bytes.
char* jsonString(char* at, const char* text, size_t length) {
    static constexpr char Hex[] = "0123456789abcdef";
    *at++ = '"';
    if (copyPlain(at, text, length, JsonSpecial{})) {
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
        size_t keys = 0;
        for (size_t c = 0; c < count; ++c) {
            const size_t length = std::strlen(columns[c].name);
            std::string& key = keys_[c];
            key.resize(6 * length + 4);
            char* at = key.data();
            *at++ = c == 0 ? '{' : ',';
            at = jsonString(at, columns[c].name, length);
            *at++ = ':';
            key.resize(static_cast<size_t>(at - key.data()));
            keys += key.size();
        }
        // A cell but a text takes at most Scratch + 2 bytes after its key; a
        // copy writes up to 16 bytes past its end.
        fixed_ = 3 + keys + count * (Scratch + 4) + 16;
    }
    ~JsonRows() { out_.put(first_ ? "[]\n" : "\n]\n"); }
    JsonRows(const JsonRows&) = delete;
    JsonRows& operator=(const JsonRows&) = delete;

    // Each value made in place: digits, words and flag letters, which are
    // never escaped, straight into the line.
    void add(const Cell* cells) override {
        char* at = out_.reserve(lineBound(cells, count_, fixed_, 6));
        *at++ = first_ ? '[' : ',';
        *at++ = '\n';
        first_ = false;
        for (size_t c = 0; c < count_; ++c) {
            at = putBytes(at, keys_[c].data(), keys_[c].size());
            const Cell& cell = cells[c];
            switch (cell.kind()) {
                case Cell::Kind::None:
                    std::memcpy(at, "null", 4);
                    at += 4;
                    break;
                case Cell::Kind::Number: at = putDigits(at, cell.number()); break;
                case Cell::Kind::Text: at = jsonString(at, cell.text(), cell.length()); break;
                case Cell::Kind::Word:
                    *at++ = '"';
                    at = putBytes(at, cell.text(), cell.length());
                    *at++ = '"';
                    break;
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
    size_t fixed_ = 0;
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
