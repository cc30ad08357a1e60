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
    EmptyRange,       // a range of a set that runs backwards, as z-a, and holds no byte
};

// Whether the pattern is one wildcardMatch takes as meant: not empty, every
// "[" that is no escaped byte opens a set that a "]" closes, and every range
// of a set runs forwards.
WildcardError wildcardCheck(const char* pattern, size_t length);

// Whether the whole of text matches the whole of pattern, both any bytes:
//   *        any run of bytes, the empty one too
//   ?        any one byte
//   [set]    one byte of the set: bytes and ranges a-z, in byte order; a "]"
//            right after "[" (or after its "!" or "^") and a "-" first or
//            last stand for themselves
//   [!set]   one byte not in the set; [^set] the same
//   \c       the byte c itself
// Letters match in either case, also within sets and ranges: A-Z and the
// letters of code page 437 that it holds in both cases (Ç ç, Ü ü, É é, Ä ä,
// Å å, Æ æ, Ö ö, Ñ ñ, Σ σ, Φ φ), as the names are kept; other bytes only
// themselves. A "[" without its "]" and a "\" at the end stand
// for themselves.
bool wildcardMatch(const char* pattern, size_t patternLength, const char* text, size_t textLength);

}  // namespace rosterix
