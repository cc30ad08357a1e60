#include "core/edits/Words.h"

#include <cstring>

#include "userfiles/UsersBbs.h"

namespace rosterix {

const char* const SexFilterWords[SexFilterCount] = {"all", "unknown", "male", "female"};
const char* const LogLevelWords[LogLevelCount] = {"friend", "normal", "suspicious", "extensive"};
const char* const LogLevelTitles[LogLevelCount] = {"Friend", "Normal", "Suspicious", "Extensive"};

void flagText(FlagSet set, FlagForm form, char* out) {
    switch (form) {
        case FlagForm::Dashes: set.writeText(out); return;
        case FlagForm::Letters:
            set.writeLetters(out);
            if (out[0] == '\0') std::strcpy(out, "-");
            return;
        case FlagForm::Bare: set.writeLetters(out); return;
    }
}

char* decimal(unsigned long value, char* out) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}

const char* sexText(uint8_t sex, char* digits) {
    // SexFilter's numbers are the sex byte's + 1.
    return sex <= UsersBbsSexFemale ? SexFilterWords[sex + 1] : decimal(sex, digits);
}

const char* logLevelText(uint32_t level, char* digits) {
    return level < LogLevelCount ? LogLevelWords[level] : decimal(level, digits);
}

}  // namespace rosterix
