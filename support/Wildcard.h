// Shell-style wildcard patterns over bytes, letter case ignored: the name
// criterion of a selection. Written here rather than taken from the C
// library, which the module's code never calls.
#pragma once

#include <cstddef>

namespace rosterix {

// Why a pattern cannot be used; None for one that can.
enum class WildcardError {
    None,
    Empty,            // no bytes at all
    UnclosedBracket,  // a "[" whose set has no "]"
};

// Whether the pattern is one wildcardMatch takes as meant: not empty, and
// every "[" that is no escaped byte opens a set that a "]" closes.
WildcardError wildcardCheck(const char* pattern, size_t length);

// Whether the whole of text matches the whole of pattern, both any bytes:
//   *        any run of bytes, the empty one too
//   ?        any one byte
//   [set]    one byte of the set: bytes and ranges a-z, in byte order; a "]"
//            right after "[" (or after its "!" or "^") and a "-" first or
//            last stand for themselves
//   [!set]   one byte not in the set; [^set] the same
//   \c       the byte c itself
// ASCII letters match in either case, also within sets and ranges; other
// bytes only themselves. A "[" without its "]" and a "\" at the end stand
// for themselves.
bool wildcardMatch(const char* pattern, size_t patternLength, const char* text, size_t textLength);

}  // namespace rosterix
