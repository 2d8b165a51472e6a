/*
 * Holds bytes that do not yet form a whole frame until the next call, so a prefix or payload may
 * arrive split at any point.
 */
#include "LibIBKR/client/frame_splitter.h"

namespace tws::wire {

bool FrameSplitter::feed(std::string_view bytes, std::vector<std::string>& out) {
    if (broken_) return false;
    buf_.append(bytes);
    std::size_t pos = 0;
    while (buf_.size() - pos >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + pos);
        unsigned len = (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
        if (len > cap_) {
            broken_ = true;
            bad_length_ = len;
            buf_.clear();
            return false;
        }
        if (buf_.size() - pos - 4 < len) break;
        out.emplace_back(buf_, pos + 4, len);
        pos += 4 + len;
    }
    // Done once after the loop, so several frames in one read cost a single shift of the tail.
    buf_.erase(0, pos);
    return true;
}

}  // namespace tws::wire
