// Key decisions of the terminal host's prompts.
#include "platform/terminal/Prompts.h"

#include <algorithm>

namespace rosterix {

namespace {
constexpr uint8_t Escape = 0x1B;
uint8_t upper(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key; }
}  // namespace

YesNoKey yesNoFor(uint8_t key, bool defaultYes) {
    switch (upper(key)) {
        case 'Y': return YesNoKey::Yes;
        case 'N':
        case Escape: return YesNoKey::No;
        case '\r':
        case '\n': return defaultYes ? YesNoKey::Yes : YesNoKey::No;
        default: return YesNoKey::None;
    }
}

MoreKey moreKeyFor(uint8_t key) {
    switch (upper(key)) {
        case 'N':
        case 'Q':
        case Escape: return MoreKey::Stop;
        case '\r':
        case '\n':
        case 'Y':
        case ' ': return MoreKey::NextPage;
        case 'C': return MoreKey::Continuous;
        default: return MoreKey::None;
    }
}

void MorePager::countText(std::string_view text, int screenColumns) {
    int width = screenColumns > 0 ? screenColumns : 1;
    for (char ch : text) {
        auto byte = static_cast<uint8_t>(ch);
        if (byte == '\f') {
            screenCleared();
        } else if (byte == '\n') {
            ++lines_;
            // Rows the line wrapped onto are already in lines_, so the line end adds only the last
            // one. At 80 columns, 200 characters wrap twice and the line end makes three rows,
            // which lastLineRows_ keeps for promptDue.
            lastLineRows_ = lineRows_ + 1;
            lineRows_ = 0;
            column_ = 0;
        } else if (byte == '\r') {
            column_ = 0;
        } else if (byte == '\b') {
            if (column_ > 0) --column_;
        } else if ((byte >= 1 && byte <= 7) || (byte >= 17 && byte <= 23)) {
            // a colour code: no column
        } else if (byte == '\t') {
            column_ = std::min(column_ + 8 - column_ % 8, width);  // stops at the last column
        } else {
            // Every other byte shows as one character.
            if (column_ >= width) {
                // The wrap waits for the character that needs it: exactly 80 characters at 80
                // columns stay one row, and the 81st starts the second.
                ++lines_;
                ++lineRows_;
                column_ = 0;
            }
            ++column_;
        }
    }
}

bool MorePager::promptDue(int screenRows) const {
    // With 24 rows a page holds 23: one-row lines bring the prompt once 23 are counted, three-row
    // lines already at 21, as 21 + 3 passes 23. The floor of 1 keeps a fresh page from prompting
    // at once after a one-row line.
    int pageLines = screenRows > 2 ? screenRows - 1 : 1;
    return !continuous_ && lines_ + lastLineRows_ > pageLines;
}

}  // namespace rosterix
