// Line editing for the terminal host's line input.
#include "platform/terminal/LineEditor.h"

#include "host/HostServices.h"

namespace rosterix {

namespace {
constexpr uint8_t Escape = 0x1B;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Delete = 0x7F;
}  // namespace

LineEditor::LineEditor(int max, int mode) : max_(max > 0 ? static_cast<size_t>(max) : 0), mode_(mode) {}

bool LineEditor::accepts(uint8_t byte) const {
    if (mode_ == InputModeNumber) return byte >= '0' && byte <= '9';
    return byte >= 0x20 && byte < 0x7F;
}

LineEditor::Step LineEditor::feed(uint8_t byte) {
    Step step;
    if (sequence_) {
        EscapeSequenceScanner::Step part = sequence_->feed(byte);
        if (part == EscapeSequenceScanner::Step::More) return step;
        sequence_.reset();
        if (part == EscapeSequenceScanner::Step::Complete) return step;
        // Not a sequence after all: the ESC is dropped, the byte counts on its own.
    }

    if (byte == '\r' || byte == '\n') {
        step.done = true;
    } else if (byte == Escape) {
        sequence_.emplace();
    } else if (byte == Backspace || byte == Delete) {
        if (!text_.empty()) {
            text_.pop_back();
            step.echo = "\b \b";
        }
    } else if (accepts(byte) && text_.size() < max_) {
        text_ += static_cast<char>(byte);
        step.echo = std::string(1, static_cast<char>(byte));
    }
    return step;
}

}  // namespace rosterix
