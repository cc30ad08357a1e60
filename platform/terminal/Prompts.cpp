// Key decisions of the terminal host's prompts.
#include "platform/terminal/Prompts.h"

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

bool MorePager::promptDue(int screenRows) const {
    int pageLines = screenRows > 2 ? screenRows - 1 : 1;
    return !continuous_ && lines_ >= pageLines;
}

}  // namespace rosterix
