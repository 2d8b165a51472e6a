#pragma once
// Cuts a byte stream into length-prefixed frames. A length above the cap means the stream can no longer be
// trusted: the splitter reports it and keeps nothing.
#include <string>
#include <string_view>
#include <vector>

#include "LibIBKR/client/protocol.h"

namespace tws::wire {

class FrameSplitter {
public:
    explicit FrameSplitter(unsigned cap = proto::kMaxFrameBytes) : cap_(cap) {}
    // Appends bytes and moves every complete frame's payload into out. False (and no more frames) once a
    // length prefix exceeded the cap.
    bool feed(std::string_view bytes, std::vector<std::string>& out);
    bool broken() const { return broken_; }
    unsigned bad_length() const { return bad_length_; }
    std::size_t buffered() const { return buf_.size(); }

private:
    std::string buf_;
    unsigned cap_;
    bool broken_ = false;
    unsigned bad_length_ = 0;
};

}  // namespace tws::wire
