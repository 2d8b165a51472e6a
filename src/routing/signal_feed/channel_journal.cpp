#include "src/routing/signal_feed/channel_journal.h"

#include <cstddef>
#include <utility>

namespace routing::signal_seq {

namespace {
constexpr int nothing_to_send = 0;
constexpr int replay = 1;
constexpr int gap = 2;
}  // namespace

void channel_journal::append(std::string frame) {
    frames.push_back(std::move(frame));
    ++next_seq;
    if (frames.size() > capacity) frames.pop_front();
}

int channel_journal::resume(uint64_t their_epoch, uint64_t our_epoch, uint64_t last_seq,
                            std::vector<std::string>& out) const {
    out.clear();
    // A receiver that has never seen the channel (no epoch, no sequence) starts from the live stream, and the gap
    // tells it where that is: with no point of this epoch to name, its next greeting would again be sent nothing,
    // and what was published while it was away would never reach it. One that names an epoch has seen what it names:
    // sequence 0 of this epoch (a gap's answer before anything was published) still wants every frame since, or a
    // restart's first signals, published while it was away, never reach it.
    if (last_seq == 0 && their_epoch == 0) return gap;
    const uint64_t first = next_seq - frames.size();  // the sequence of the oldest held frame
    if (their_epoch != our_epoch) {
        if (last_seq == 0 && frames.empty()) return nothing_to_send;  // nothing seen before, nothing since
        // Answering a gap here would lose every frame published since the restart to a receiver that reconnects
        // later; while the journal still starts at 1, all of them can be replayed.
        if (frames.empty() || first != 1) return gap;
        out.assign(frames.begin(), frames.end());
        return replay;
    }
    if (last_seq + 1 == next_seq) return nothing_to_send;
    if (last_seq >= next_seq) return gap;
    if (last_seq + 1 < first) return gap;
    out.assign(frames.begin() + static_cast<std::ptrdiff_t>(last_seq + 1 - first), frames.end());
    return replay;
}

}  // namespace routing::signal_seq
