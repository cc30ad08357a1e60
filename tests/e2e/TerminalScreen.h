// What a terminal shows after the bytes the program wrote to it: enough of
// a terminal for the program's own output (text in UTF-8, CR, LF, BS and the
// CSI sequences for colours, cursor moves and clearing), so that a test of
// the real program can look at rows instead of bytes.
//
//     TerminalScreen screen(25, 80);
//     screen.feed(session.output());
//     EXPECT_EQ(screen.row(screen.cursorRow()), "...");
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace rosterix::e2e {

class TerminalScreen {
public:
    TerminalScreen(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows), blankRow()) {}

    void feed(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                i = sequence(bytes, i + 2);
            } else if (byte == '\r') {
                column_ = 0;
            } else if (byte == '\n') {
                lineFeed();
            } else if (byte == '\b') {
                column_ = std::max(column_ - 1, 0);
            } else if (byte >= 0x20 && byte != 0x7F) {
                // One character: its UTF-8 continuation bytes with it.
                size_t end = i + 1;
                while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
                put(std::string(bytes.substr(i, end - i)));
                i = end - 1;
            }
        }
    }

    // A row as text, without the blanks at its end.
    std::string row(int r) const {
        std::string text;
        for (const std::string& cell : cells_[static_cast<size_t>(r)]) text += cell;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    int cursorRow() const { return row_; }
    // The first row that holds `text`, or -1.
    int find(const std::string& text) const {
        for (int r = 0; r < rows_; ++r) {
            if (row(r).find(text) != std::string::npos) return r;
        }
        return -1;
    }

private:
    std::vector<std::string> blankRow() const { return std::vector<std::string>(static_cast<size_t>(columns_), " "); }

    void lineFeed() {
        if (row_ + 1 < rows_) {
            ++row_;
            return;
        }
        cells_.erase(cells_.begin());
        cells_.push_back(blankRow());
    }

    void put(const std::string& character) {
        if (column_ >= columns_) {
            column_ = 0;
            lineFeed();
        }
        cells_[static_cast<size_t>(row_)][static_cast<size_t>(column_++)] = character;
    }

    // A CSI sequence from its parameters on; gives the index of its final byte.
    size_t sequence(std::string_view bytes, size_t at) {
        std::vector<int> numbers{0};
        for (; at < bytes.size(); ++at) {
            const char c = bytes[at];
            if (c >= '0' && c <= '9') {
                numbers.back() = numbers.back() * 10 + (c - '0');
            } else if (c == ';') {
                numbers.push_back(0);
            } else if (c >= 0x40 && c <= 0x7E) {
                final(c, numbers);
                return at;
            }
        }
        return at;
    }

    void final(char c, const std::vector<int>& n) {
        const int count = std::max(n[0], 1);
        switch (c) {
            case 'A': row_ = std::max(row_ - count, 0); break;
            case 'B': row_ = std::min(row_ + count, rows_ - 1); break;
            case 'C': column_ = std::min(column_ + count, columns_ - 1); break;
            case 'D': column_ = std::max(column_ - count, 0); break;
            case 'G': column_ = std::clamp(count - 1, 0, columns_ - 1); break;
            case 'H':
            case 'f':
                row_ = std::clamp(std::max(n[0], 1) - 1, 0, rows_ - 1);
                column_ = std::clamp((n.size() > 1 ? std::max(n[1], 1) : 1) - 1, 0, columns_ - 1);
                break;
            case 'J':
                if (n[0] == 2) std::fill(cells_.begin(), cells_.end(), blankRow());
                break;
            case 'K':
                for (int k = column_; k < columns_; ++k) cells_[static_cast<size_t>(row_)][static_cast<size_t>(k)] = " ";
                break;
            default: break;  // colours and modes: nothing on the rows
        }
    }

    int rows_;
    int columns_;
    int row_ = 0;
    int column_ = 0;
    std::vector<std::vector<std::string>> cells_;
};

}  // namespace rosterix::e2e
