#pragma once
// The publisher's numbering and short memory of one (Client Mode group, channel) pair: each published frame takes
// the next sequence number and is kept, up to `capacity` frames, so that a receiver that lost its connection can be
// replayed what it missed. A plain value with no lock: the publisher touches its journals only under its state
// mutex. Never written to disk, never renumbered: next_seq only grows.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace routing::signal_seq {

struct channel_journal {
    static constexpr uint64_t default_capacity = 20000;

    uint64_t capacity = default_capacity;
    // The sequence the next appended frame carries.
    uint64_t next_seq = 1;
    // The encoded frames exactly as published, oldest first; they carry consecutive sequences ending at next_seq - 1.
    std::deque<std::string> frames;

    // Keeps one published frame (encoded with seq = next_seq before the call) and drops the oldest beyond capacity.
    void append(std::string frame);

    // What to send a receiver that names, for this pair, the epoch it last saw and the last sequence it took
    // (0: none). Fills `out` with copies of the frames to replay, oldest first. Does not change the journal.
    //   0: nothing to send (up to date, or nothing was published since what it names);
    //   1: send the frames of `out`;
    //   2: gap: what follows last_seq cannot be delivered, or the receiver never saw the channel (epoch and sequence
    //      0): it starts from the live stream, and the gap's next sequence anchors it there.
    // A receiver of an earlier epoch (the publisher restarted, or renewed its epoch) is replayed the whole journal
    // when the journal still holds its first frame: every frame it holds then is one that receiver has not seen
    // under this numbering, and the frames keep the epoch they were sent with, so the receiver orders them and drops
    // what it took already. Only when frames were dropped, or none was kept, is that receiver told of a gap.
    int resume(uint64_t their_epoch, uint64_t our_epoch, uint64_t last_seq, std::vector<std::string>& out) const;
};

}  // namespace routing::signal_seq
