// Bytes read from the terminal that the module has not taken yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace rosterix {

class InputBuffer {
public:
    // Adds bytes in the order they were read. NUL bytes are dropped (a poll
    // result of 0 means "no key"), and so is an LF that directly follows a CR:
    // a line end sent as CR LF is one Enter, not two. Complete key sequences
    // within one read are turned into the cursor-key forms the module knows,
    // and the keys it has no use for are dropped whole.
    void add(const uint8_t* bytes, size_t count);
    bool empty() const { return bytes_.empty(); }
    size_t size() const { return bytes_.size(); }
    // REQUIRES: !empty().
    uint8_t take();
    // Drops every byte. A CR among them still pairs with an LF read next:
    // the rest of a dropped line end is no Enter of its own.
    void clear() { bytes_.clear(); }

private:
    std::deque<uint8_t> bytes_;
    bool afterCr_ = false;
};

}  // namespace rosterix
