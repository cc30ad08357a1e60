// Writing and reading the journal of the update passes.
#include "core/Journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/Dos.h"
#include "host/HostServices.h"

namespace rosterix {

namespace {

// Appends a pass's lines to the journal through JournalWriter, and turns the text back into typed
// lines through JournalReader. A writer goes through open, begin, add and flush as often as
// needed, then end; begin keeps a copy of the pass, and add takes the id, offset and size from it.
// Entries gather in a queue that reaches the file only through flush, which end also calls. The
// reader counts the bytes it consumes, so it finds for each P line the same id that begin took
// from the file position.
constexpr uint16_t JournalMode = ModeWriteOnly | ModeAppendWrites | ModeCreateIfMissing;
// Bounds both sides: begin refuses a line of 256 characters or more, and next keeps at most 255 of
// a line.
constexpr int LineMax = 256;

// Needs room for 2 * size + 1 characters. The closing NUL is not counted in the result, so add
// writes its next character over it.
int hexOf(char* out, const uint8_t* bytes, uint16_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    for (uint16_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * size] = '\0';
    return 2 * size;
}

// Succeeds only when hex is exactly 2 * size lowercase digits. A NUL counts as no digit and stops
// the loop, so a short word is never read past its end.
bool bytesOf(const char* hex, uint8_t* bytes, uint16_t size) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (uint16_t i = 0; i < size; ++i) {
        int high = nibble(hex[2 * i]);
        int low = high < 0 ? -1 : nibble(hex[2 * i + 1]);
        if (low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return hex[2 * size] == '\0';
}

// Splits a line into its words in place; gives how many there are.
int words(char* line, char** word, int most) {
    int n = 0;
    for (char* p = line; *p != '\0' && n < most;) {
        while (*p == ' ') *p++ = '\0';
        if (*p == '\0') break;
        word[n++] = p;
        while (*p != ' ' && *p != '\0') ++p;
    }
    return n;
}

// The first character must be a digit because strtoul itself would take leading blanks and a sign.
// Value may be changed even when the result is false.
bool number(const char* text, unsigned long most, unsigned long& value) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *end == '\0' && value <= most;
}

void copyWord(char* to, size_t size, const char* word) { std::snprintf(to, size, "%s", word); }

}  // namespace

JournalWriter::~JournalWriter() {
    file.close();
    if (queue != nullptr) HostFree(queue);
}

bool JournalWriter::writeLine(const char* text, uint16_t length) {
    // Unbuffered: one write, which the file takes whole at its end.
    return file.write(text, length) == length;
}

bool JournalWriter::open(const char* path) {
    if (queue == nullptr) queue = static_cast<char*>(HostAllocate(QueueBytes));
    return queue != nullptr && file.open(path, JournalMode, 0);
}

bool JournalWriter::begin(JournalPass& pass) {
    if (pass.size == 0 || pass.size > JournalFieldMax || !file.isOpen()) return false;
    char line[LineMax];
    int n = std::snprintf(line, sizeof line, "P %lu %s %u %u %s %s %s %u %d\n", static_cast<unsigned long>(pass.time),
                          pass.file, pass.offset, pass.size, pass.edit, pass.action, pass.value, pass.level,
                          static_cast<int>(pass.sex));
    // snprintf returns the length the whole line would have had, so n >= LineMax means it was cut.
    if (n <= 0 || n >= LineMax || !writeLine(line, static_cast<uint16_t>(n))) return false;
    // The pass's id is where its line starts, known once the line is in.
    int32_t end = file.tell();
    // Also catches a negative position from tell. With the end at 1050 after a line of 50 bytes,
    // the id is 1000.
    if (end < n) return false;
    pass.id = static_cast<uint32_t>(end - n);
    current = pass;
    queued = 0;
    return true;
}

// Writes the decimal digits of value; gives the end.
char* decimalOf(char* out, unsigned long value) {
    char digits[20];
    int n = 0;
    // Runs at least once, so 0 gives "0". The digits come out last first and are then copied in
    // reverse; no NUL is added.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

bool JournalWriter::add(int16_t record, const uint8_t* before, const uint8_t* after) {
    // "E <id> <record> <old> <new>\n", made by hand: a pass over every user
    // writes tens of thousands of them.
    char line[64];
    // At most 53 characters are used: a 10-digit id, a 5-digit record and twice 16 hex digits,
    // with the letter, blanks and newline. This rests on begin having limited the size to
    // JournalFieldMax.
    char* end = line;
    *end++ = 'E';
    *end++ = ' ';
    end = decimalOf(end, current.id);
    *end++ = ' ';
    end = decimalOf(end, static_cast<unsigned long>(record < 0 ? 0 : record));
    *end++ = ' ';
    end += hexOf(end, before + current.offset, current.size);
    *end++ = ' ';
    end += hexOf(end, after + current.offset, current.size);
    *end++ = '\n';
    const auto n = static_cast<uint16_t>(end - line);
    // A refused entry leaves the queue as it was, so the same record has to be added again after
    // the flush.
    if (queued + n > QueueBytes) return false;
    std::memcpy(queue + queued, line, n);
    queued = static_cast<uint16_t>(queued + n);
    return true;
}

bool JournalWriter::flush() {
    if (queued == 0) return true;
    const bool written = writeLine(queue, queued);
    // Emptied even when the write failed: those entries are not tried again, and the false result
    // is the only sign of it.
    queued = 0;
    return written;
}

bool JournalWriter::end(unsigned matched, unsigned changed, unsigned notWritten) {
    char line[LineMax];
    bool written = flush();
    int n = std::snprintf(line, sizeof line, "D %lu %u %u %u\n", static_cast<unsigned long>(current.id), matched,
                          changed, notWritten);
    // The write stands before the old result in the condition, so the D line is tried even when
    // the flush failed. In the same way close comes first in the return and always runs.
    written = n > 0 && writeLine(line, static_cast<uint16_t>(n)) && written;
    return file.close() && written;
}

bool journalUndone(const char* path, uint32_t id, uint32_t time, unsigned restored, unsigned left) {
    BinFile file;
    if (!file.open(path, JournalMode, 0)) return false;
    char line[LineMax];
    int n = std::snprintf(line, sizeof line, "U %lu %lu %u %u\n", static_cast<unsigned long>(id),
                          static_cast<unsigned long>(time), restored, left);
    bool written = n > 0 && file.write(line, static_cast<uint16_t>(n)) == n;
    return file.close() && written;
}

bool JournalReader::open(const char* path) {
    position = 0;
    return file.open(path, ModeReadOnly, 4096);
}

bool JournalReader::next(Line& line) {
    char text[LineMax];
    int length = 0;
    int c;
    const uint32_t start = position;
    while ((c = file.getc()) >= 0) {
        // Counts every byte, also the newline and those beyond what text can hold, so the start of
        // the next line stays right after an overlong one.
        ++position;
        if (c == '\n') break;
        if (length < LineMax - 1) text[length++] = static_cast<char>(c);
    }
    // A last line without a newline is still handed out; an empty line is not the end but gives
    // kind 0.
    if (c < 0 && length == 0) return false;
    text[length] = '\0';
    line = Line{};
    char* word[12];
    // Room for 12 words lets a line with too many show up as a wrong count.
    int n = words(text, word, 12);
    unsigned long v[8] = {};
    if (n < 2 || word[0][1] != '\0') return true;
    if (word[0][0] == 'P') {
        JournalPass& p = line.pass;
        if (n != 10 || !number(word[1], 0xFFFFFFFFul, v[1]) || !number(word[3], 0xFFFF, v[2]) ||
            !number(word[4], JournalFieldMax, v[3]) || v[3] == 0 || !number(word[8], 0xFFFF, v[4]) ||
            !number(word[9], 3, v[5])) {
            return true;
        }
        // The id is not in the P line's text; it is the position where the line began.
        line.id = p.id = start;
        p.time = static_cast<uint32_t>(v[1]);
        copyWord(p.file, sizeof p.file, word[2]);
        p.offset = static_cast<uint16_t>(v[2]);
        p.size = static_cast<uint16_t>(v[3]);
        copyWord(p.edit, sizeof p.edit, word[5]);
        copyWord(p.action, sizeof p.action, word[6]);
        copyWord(p.value, sizeof p.value, word[7]);
        p.level = static_cast<uint16_t>(v[4]);
        p.sex = static_cast<SexFilter>(v[5]);
        line.kind = 'P';
        return true;
    }
    if (!number(word[1], 0xFFFFFFFFul, v[0])) return true;
    line.id = static_cast<uint32_t>(v[0]);
    switch (word[0][0]) {
        case 'E': {
            if (n != 5 || !number(word[2], 32766, v[1])) return true;
            // "0a00ff01" gives 4 bytes. An odd length is rounded down here and then refused by
            // bytesOf, which finds a digit where the end should be.
            const auto size = static_cast<uint16_t>(std::strlen(word[3]) / 2);
            if (size == 0 || size > JournalFieldMax || !bytesOf(word[3], line.entry.before, size) ||
                !bytesOf(word[4], line.entry.after, size)) {
                return true;
            }
            line.entry.record = static_cast<int16_t>(v[1]);
            break;
        }
        case 'D':
            if (n != 5) return true;
            for (int i = 0; i < 3; ++i) {
                if (!number(word[2 + i], 0xFFFFFFFFul, v[1 + i])) return true;
                line.counts[i] = static_cast<unsigned>(v[1 + i]);
            }
            break;
        case 'U':
            if (n != 5 || !number(word[2], 0xFFFFFFFFul, v[1])) return true;
            line.time = static_cast<uint32_t>(v[1]);
            for (int i = 0; i < 2; ++i) {
                if (!number(word[3 + i], 0xFFFFFFFFul, v[2 + i])) return true;
                line.counts[i] = static_cast<unsigned>(v[2 + i]);
            }
            break;
        default: return true;
    }
    // Set last, so a line refused half way keeps kind 0 though some of its fields may be filled.
    // Look at kind before anything else.
    line.kind = word[0][0];
    return true;
}

}  // namespace rosterix
