// The sex criterion of a selection, and which records it takes.
#pragma once

#include <cstdint>

namespace rosterix {

// The numbers are the ones the journal keeps for a pass's selection: they
// never change. A filter other than All takes the records whose sex byte
// (0 unknown, 1 male, 2 female) is its number - 1.
enum class SexFilter : int8_t { All = 0, Unknown = 1, Male = 2, Female = 3 };
constexpr int SexFilterCount = 4;

// Whether a record with this sex byte is selected; All takes any byte, also
// one above 2.
constexpr bool sexMatches(SexFilter filter, uint8_t sexByte) {
    return filter == SexFilter::All || sexByte == static_cast<int>(filter) - 1;
}

}  // namespace rosterix
