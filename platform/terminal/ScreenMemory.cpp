// The screen memory of the terminal host.
#include "platform/terminal/ScreenMemory.h"

#include "platform/terminal/OutputTranslator.h"

namespace rosterix {

void ScreenMemory::record(std::string_view bytes) {
    size_t clear = bytes.rfind(AnsiClearScreen);
    if (clear != std::string_view::npos) {
        bytes_.clear();
        bytes = bytes.substr(clear + AnsiClearScreen.size());
    }
    bytes_ += bytes;
    if (bytes_.size() <= capacity_) return;
    size_t excess = bytes_.size() - capacity_;
    // The search starts at the last byte that must go: with 3 bytes too many and a line end third,
    // just those 3 go, where starting one later would cost the next line too.
    size_t lineEnd = bytes_.find('\n', excess - 1);
    bytes_.erase(0, lineEnd == std::string::npos ? excess : lineEnd + 1);
}

}  // namespace rosterix
