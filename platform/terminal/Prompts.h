// The decisions behind the host's own prompts: what a key means at a yes/no
// question and at the more-prompt, and when a listing has filled a page.
#pragma once

#include <cstdint>
#include <string_view>

namespace rosterix {

enum class YesNoKey { Yes, No, None };

// Y and N in either case; Enter (CR or LF) takes the default; ESC answers
// no, as it cancels everywhere else. Any other key means nothing.
YesNoKey yesNoFor(uint8_t key, bool defaultYes);

enum class MoreKey { Stop, NextPage, Continuous, None };

// N, Q and ESC stop; Enter, Y and space show the next page; C shows the rest
// without stopping. Letter case does not count; other keys mean nothing.
MoreKey moreKeyFor(uint8_t key);

// Counts the lines of a listing on the current page.
class MorePager {
public:
    // A new listing: its page starts now and it stops at page ends again.
    void reset() {
        lines_ = 0;
        column_ = 0;
        lineRows_ = 0;
        lastLineRows_ = 1;
        continuous_ = false;
    }
    // The screen was cleared: a fresh page.
    void screenCleared() {
        lines_ = 0;
        column_ = 0;
        lineRows_ = 0;
    }
    void countLines(int lines) { lines_ += lines; }
    // Counts the rows that module text takes on a screen screenColumns wide:
    // a line longer than the screen wraps onto further rows. Colour codes
    // take no column; "\f" starts a fresh page, "\r" goes back to column 1.
    void countText(std::string_view text, int screenColumns);
    // True when the page is full: one more line of as many rows as the last
    // one would not fit into screenRows - 1 rows since it started, the last
    // row being left for the prompt. Never while running continuously.
    bool promptDue(int screenRows) const;
    void nextPage() {
        lines_ = 0;
        column_ = 0;
        lineRows_ = 0;
    }
    void runContinuously() { continuous_ = true; }

private:
    int lines_ = 0;
    int column_ = 0;        // the cursor's column; at the width, the next character wraps
    int lineRows_ = 0;      // rows the current line has wrapped onto so far
    int lastLineRows_ = 1;  // rows the last ended line took
    bool continuous_ = false;
};

}  // namespace rosterix
