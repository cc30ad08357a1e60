// The wildcard matcher: one pass over the text that backs up only to the
// last "*", so a pattern never costs more than its length times the text's.
#include "support/Wildcard.h"

namespace rosterix {

namespace {

// The letters of code page 437 above ASCII that it holds in both cases:
// capital, small.
constexpr unsigned char CasePairs[][2] = {
    {0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86},
    {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}, {0xE4, 0xE5}, {0xE8, 0xED},
};

unsigned char lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    for (const auto& pair : CasePairs) {
        if (c == pair[0]) return pair[1];
    }
    return c;
}
unsigned char upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    for (const auto& pair : CasePairs) {
        if (c == pair[1]) return pair[0];
    }
    return c;
}

// The end of the set that opens at p (the byte after its "["): the index of
// its "]", or `length` when none closes it.
size_t setEnd(const char* p, size_t at, size_t length) {
    size_t i = at;
    if (i < length && (p[i] == '!' || p[i] == '^')) ++i;
    // A "]" first in the set is one of its bytes.
    if (i < length && p[i] == ']') ++i;
    while (i < length && p[i] != ']') ++i;
    return i;
}

// Whether byte c is in the set p[from, to), its negation not looked at.
bool inSet(const char* p, size_t from, size_t to, unsigned char c) {
    for (size_t i = from; i < to; ++i) {
        const auto low = static_cast<unsigned char>(p[i]);
        if (i + 2 < to && p[i + 1] == '-') {
            const auto high = static_cast<unsigned char>(p[i + 2]);
            if (low <= c && c <= high) return true;
            i += 2;
        } else if (low == c) {
            return true;
        }
    }
    return false;
}

}  // namespace

WildcardError wildcardCheck(const char* pattern, size_t length) {
    if (length == 0) return WildcardError::Empty;
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] == '\\') {
            ++i;
        } else if (pattern[i] == '[') {
            const size_t end = setEnd(pattern, i + 1, length);
            if (end == length) return WildcardError::UnclosedBracket;
            // The ranges as inSet reads them.
            size_t from = i + 1;
            if (pattern[from] == '!' || pattern[from] == '^') ++from;
            for (size_t k = from; k < end; ++k) {
                if (k + 2 < end && pattern[k + 1] == '-') {
                    if (static_cast<unsigned char>(pattern[k]) > static_cast<unsigned char>(pattern[k + 2])) {
                        return WildcardError::EmptyRange;
                    }
                    k += 2;
                }
            }
            i = end;
        }
    }
    return WildcardError::None;
}

bool wildcardMatch(const char* pattern, size_t patternLength, const char* text, size_t textLength) {
    size_t p = 0;
    size_t t = 0;
    // Where to go on when the bytes after the last "*" fail to match: the
    // pattern just behind it, and the text one byte further than last time.
    size_t starPattern = patternLength + 1;
    size_t starText = 0;
    while (t < textLength) {
        if (p < patternLength) {
            const char token = pattern[p];
            const auto c = static_cast<unsigned char>(text[t]);
            if (token == '*') {
                starPattern = ++p;
                starText = t;
                continue;
            }
            bool matched = false;
            size_t next = p + 1;
            if (token == '?') {
                matched = true;
            } else if (token == '[' && setEnd(pattern, p + 1, patternLength) < patternLength) {
                const size_t end = setEnd(pattern, p + 1, patternLength);
                size_t from = p + 1;
                const bool negated = pattern[from] == '!' || pattern[from] == '^';
                if (negated) ++from;
                const bool in = inSet(pattern, from, end, c) || inSet(pattern, from, end, lower(c)) ||
                                inSet(pattern, from, end, upper(c));
                matched = in != negated;
                next = end + 1;
            } else {
                unsigned char literal = static_cast<unsigned char>(token);
                if (token == '\\' && p + 1 < patternLength) {
                    literal = static_cast<unsigned char>(pattern[p + 1]);
                    next = p + 2;
                }
                matched = lower(literal) == lower(c);
            }
            if (matched) {
                p = next;
                ++t;
                continue;
            }
        }
        if (starPattern > patternLength) return false;
        p = starPattern;
        t = ++starText;
    }
    while (p < patternLength && pattern[p] == '*') ++p;
    return p == patternLength;
}

}  // namespace rosterix
