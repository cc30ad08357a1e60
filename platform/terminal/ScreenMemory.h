// What the terminal shows since it was last cleared, kept so that the screen
// can be drawn again after the program was suspended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rosterix {

class ScreenMemory {
public:
    explicit ScreenMemory(size_t capacity) : capacity_(capacity) {}

    // Records terminal bytes as they were written. A clear-screen sequence in
    // them drops everything before it. Beyond the capacity the oldest lines
    // go, whole lines where there are line ends, so that no sequence is cut.
    void record(std::string_view bytes);
    void clear() { bytes_.clear(); }

    // The bytes to write after clearing the screen to draw it again.
    const std::string& bytes() const { return bytes_; }

private:
    size_t capacity_;
    std::string bytes_;
};

}  // namespace rosterix
