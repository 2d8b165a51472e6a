#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/routing/signal_feed/channel_journal.h"

namespace {

using routing::signal_seq::channel_journal;

constexpr uint64_t epoch_now = 1700000002000ull;
constexpr uint64_t epoch_before = 1700000001000ull;

channel_journal journal_of(uint64_t appends) {
    channel_journal j;
    for (uint64_t s = 1; s <= appends; ++s) j.append("frame " + std::to_string(s));
    return j;
}

std::vector<std::string> frames_from_to(uint64_t first, uint64_t last) {
    std::vector<std::string> v;
    for (uint64_t s = first; s <= last; ++s) v.push_back("frame " + std::to_string(s));
    return v;
}

TEST(channel_journal, resume_answers) {
    struct row {
        const char* what;
        uint64_t appends;
        uint64_t their_epoch;
        uint64_t last_seq;
        int result;
        std::vector<std::string> out;
    };
    const std::vector<row> rows = {
        {"fresh, no sequence", 0, epoch_now, 0, 0, {}},
        {"fresh, no sequence, other epoch", 0, epoch_before, 0, 0, {}},
        {"fresh, a sequence never reached", 0, epoch_now, 1, 2, {}},
        {"up to date", 5, epoch_now, 5, 0, {}},
        {"two missed", 5, epoch_now, 3, 1, frames_from_to(4, 5)},
        {"all missed", 5, epoch_now, 1, 1, frames_from_to(2, 5)},
        // Never seen the channel: told where it stands, nothing older.
        {"never seen the channel", 5, 0, 0, 2, {}},
        {"never seen the channel, nothing published", 0, 0, 0, 2, {}},
        // Told of this epoch before anything was published in it (a gap's answer), then away while it was.
        {"nothing of this epoch yet", 5, epoch_now, 0, 1, frames_from_to(1, 5)},
        {"nothing of an earlier epoch", 5, epoch_before, 0, 1, frames_from_to(1, 5)},
        {"beyond the end", 5, epoch_now, 6, 2, {}},
        {"far beyond the end", 5, epoch_now, ~0ull, 2, {}},
        // An earlier epoch while the journal still holds its first frame: everything is replayed.
        {"other epoch, nothing dropped", 5, epoch_before, 3, 1, frames_from_to(1, 5)},
        {"other epoch, beyond our end", 5, epoch_before, 90, 1, frames_from_to(1, 5)},
        {"other epoch, empty journal", 0, epoch_before, 3, 2, {}},
    };
    for (const row& r : rows) {
        const channel_journal j = journal_of(r.appends);
        std::vector<std::string> out = {"stale"};
        EXPECT_EQ(j.resume(r.their_epoch, epoch_now, r.last_seq, out), r.result) << r.what;
        EXPECT_EQ(out, r.out) << r.what;
    }
}

TEST(channel_journal, keeps_capacity_frames_and_knows_what_it_dropped) {
    channel_journal j = journal_of(channel_journal::default_capacity + 1);
    EXPECT_EQ(j.capacity, 20000u);
    EXPECT_EQ(j.frames.size(), 20000u);
    EXPECT_EQ(j.next_seq, 20002u);
    EXPECT_EQ(j.frames.front(), "frame 2");

    std::vector<std::string> out;
    // The oldest held frame is exactly the one the receiver needs next.
    ASSERT_EQ(j.resume(epoch_now, epoch_now, 1, out), 1);
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out.front(), "frame 2");
    EXPECT_EQ(out.back(), "frame 20001");
    // Frame 1 is gone: a receiver of an earlier epoch can no longer be replayed everything.
    EXPECT_EQ(j.resume(epoch_before, epoch_now, 7, out), 2);
    EXPECT_TRUE(out.empty());

    j.append("frame 20002");
    EXPECT_EQ(j.frames.size(), 20000u);
    EXPECT_EQ(j.resume(epoch_now, epoch_now, 1, out), 2);
    ASSERT_EQ(j.resume(epoch_now, epoch_now, 2, out), 1);
    EXPECT_EQ(out.size(), 20000u);
    EXPECT_EQ(out.front(), "frame 3");
}

TEST(channel_journal, resume_leaves_the_journal_alone) {
    channel_journal j = journal_of(5);
    std::vector<std::string> first, second;
    ASSERT_EQ(j.resume(epoch_now, epoch_now, 2, first), 1);
    ASSERT_EQ(j.resume(epoch_now, epoch_now, 2, second), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(j.next_seq, 6u);
    EXPECT_EQ(j.frames.size(), 5u);
    // A frame appended after a resume is not in what that resume gave.
    j.append("frame 6");
    EXPECT_EQ(first, frames_from_to(3, 5));
}

}  // namespace
