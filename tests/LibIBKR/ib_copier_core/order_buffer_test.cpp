// The order buffer with a test clock: TTLs, its limit, the replay's order and how it survives a channel that drops
// again, a throwing action or filter, and offers made while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "LibIBKR/ib_copier_core/OrderBuffer.h"
#include "log_capture.h"

using rororudu::ActionKind;
using rororudu::BufferingOptions;
using rororudu::OrderBuffer;
using rororudu::OrderRole;

namespace {

// One call of the lost hook, without its last argument, the text.
struct Lost {
    ActionKind kind;
    long long order_id;
    long long uid;
    OrderBuffer::Lost why;
};

// Joins a buffer to a clock that the test moves by hand, in seconds from 1000, and records what
// ran and what was lost. The capture is declared before the buffer, so it is in place when the
// buffer is built and outlives it. The mutex guards both lists, because actions and the hook may
// run on another thread than the test's.
struct Fixture {
    Fixture(BufferingOptions o = {}) {
        buffer.configure(o);
        buffer.set_clock([this] { return clock.load(); });
        buffer.set_lost_hook(
            [this](ActionKind k, long long id, long long uid, OrderBuffer::Lost why, const std::string&) {
                std::lock_guard l(mutex);
                lost.push_back({k, id, uid, why});
            });
    }
    // An action that records its name when it runs and reports `sent`.
    OrderBuffer::Action records(std::string name, bool sent = true) {
        // Takes the name by value, as the action runs long after this call has returned.
        return [this, name, sent] {
            std::lock_guard l(mutex);
            ran.push_back(name);
            return sent;
        };
    }
    std::vector<std::string> ran_names() {
        std::lock_guard l(mutex);
        return ran;
    }
    ib_test::CoreLogCapture log;
    std::atomic<long> clock{1000};
    OrderBuffer buffer;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<Lost> lost;
};

}  // namespace

TEST(OrderBuffer, AgeEqualToTheTtlRunsAndOneSecondMoreExpires) {
    Fixture f;
    ASSERT_TRUE(f.buffer.offer(ActionKind::PLACE, 11, 501, OrderRole::ENTRY, f.records("kept")));
    // Offered at 1000, so the age is exactly 300, equal to the default TTL, and the action still
    // runs.
    f.clock = 1300;
    EXPECT_EQ(f.buffer.replay_all(nullptr), 1u);
    EXPECT_TRUE(f.log.has("REPLAYED PLACE orderId=11 ticket=501"));

    ASSERT_TRUE(f.buffer.offer(ActionKind::PLACE, 12, 502, OrderRole::ENTRY, f.records("late")));
    // The second was offered at 1300, so its age is 301, one more than the TTL.
    f.clock = 1601;
    EXPECT_EQ(f.buffer.replay_all(nullptr), 0u);
    EXPECT_EQ(f.ran_names(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(f.log.has("W|replay_all|DROP EXPIRED PLACE orderId=12 ticket=502 age=301s ttl=300s"));
    EXPECT_TRUE(f.log.has("replay complete: 0 executed, 1 expired, 0 duplicate, 0 failed"));
    ASSERT_EQ(f.lost.size(), 1u);
    EXPECT_EQ(f.lost[0].kind, ActionKind::PLACE);
    EXPECT_EQ(f.lost[0].order_id, 12);
    EXPECT_EQ(f.lost[0].uid, 502);
    EXPECT_EQ(f.lost[0].why, OrderBuffer::Lost::expired);
    EXPECT_EQ(f.buffer.size(), 0u);
}

TEST(OrderBuffer, TakesItsMaximumAndRefusesOneMore) {
    Fixture f;
    // Fills the buffer to the default limit. The actions may be null because nothing is replayed
    // here.
    for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(f.buffer.offer(ActionKind::PLACE, i, i, OrderRole::ENTRY, nullptr));
    EXPECT_TRUE(f.log.has("BUFFERED PLACE orderId=1000 ticket=1000 role=entry ttl=300s (pending=1000)"));
    // A cancel gets no exception from the limit: it is refused like a placement and the stored
    // 1000 stay as they are.
    EXPECT_FALSE(f.buffer.offer(ActionKind::CANCEL, 1001, 77, OrderRole::ENTRY, nullptr));
    EXPECT_TRUE(f.log.has("W|refuse_locked|buffer FULL (1000) — DROPPING CANCEL orderId=1001 ticket=77"));
    EXPECT_EQ(f.buffer.size(), 1000u);
}

TEST(OrderBuffer, RefusalsAndRolePolicies) {
    BufferingOptions o;
    // The first value says whether the role is buffered, the second is its TTL in seconds, where
    // -1 takes the general one.
    o.role_policies[OrderRole::STOPLOSS] = {false, -1};
    o.role_policies[OrderRole::TAKEPROFIT] = {true, -1};  // the options' TTL
    o.role_policies[OrderRole::EXIT] = {true, 0};         // gone at the first replay a second later
    Fixture f(o);
    EXPECT_FALSE(f.buffer.offer(ActionKind::PLACE, 1, 1, OrderRole::STOPLOSS, f.records("sl")));
    EXPECT_TRUE(f.log.has("I|refuse_locked|policy: role 'stoploss' not buffered — DROPPING PLACE orderId=1 ticket=1"));
    EXPECT_TRUE(f.buffer.offer(ActionKind::PLACE, 2, 2, OrderRole::TAKEPROFIT, f.records("tp")));
    EXPECT_TRUE(f.log.has("ttl=300s"));
    EXPECT_TRUE(f.buffer.offer(ActionKind::PLACE, 3, 3, OrderRole::EXIT, f.records("exit")));
    EXPECT_TRUE(f.log.has("BUFFERED PLACE orderId=3 ticket=3 role=exit ttl=0s (pending=2)"));
    // Both stored actions are now one second old: within 300 for the take-profit, but over the 0
    // of the exit, so one runs.
    f.clock += 1;
    EXPECT_EQ(f.buffer.replay_all(nullptr), 1u);
    EXPECT_EQ(f.ran_names(), std::vector<std::string>{"tp"});

    BufferingOptions off;
    off.enabled = false;
    // Its capture takes the core log over from the first fixture while both live. It is destroyed
    // first, so the loggers are put back in the right order.
    Fixture g(off);
    EXPECT_FALSE(g.buffer.offer(ActionKind::MODIFY, 4, 9, OrderRole::ENTRY, nullptr));
    EXPECT_TRUE(g.log.has("W|refuse_locked|buffering disabled — DROPPING MODIFY orderId=4 ticket=9"));
    EXPECT_EQ(g.buffer.size(), 0u);
}

TEST(OrderBuffer, EmptyReplayAndTheSecondOfferWhenNothingWaits) {
    Fixture f;
    // offer_behind takes an action just when others are waiting or being replayed. Here it stores
    // nothing and tells the caller so, and the caller still has the action to send.
    EXPECT_EQ(f.buffer.offer_behind(ActionKind::PLACE, 1, 1, OrderRole::ENTRY, f.records("x")),
              OrderBuffer::Offer::nothing_waits);
    EXPECT_EQ(f.buffer.size(), 0u);
    EXPECT_EQ(f.buffer.replay_all(nullptr), 0u);
    EXPECT_TRUE(f.log.has("replaying 0 buffered action(s)"));
    EXPECT_TRUE(f.log.has("replay complete: 0 executed, 0 expired, 0 duplicate, 0 failed"));
    EXPECT_FALSE(f.buffer.waiting());
}

TEST(OrderBuffer, MixedKindsRunInOrderAndTheFilterAsksOnlyForPlacements) {
    Fixture f;
    f.buffer.offer(ActionKind::PLACE, 1, 5, OrderRole::ENTRY, f.records("place 5"));
    f.buffer.offer(ActionKind::MODIFY, 1, 5, OrderRole::ENTRY, f.records("modify 5"));
    f.buffer.offer(ActionKind::PLACE, 2, 6, OrderRole::EXIT, f.records("place 6"));
    f.buffer.offer(ActionKind::CANCEL, 1, 5, OrderRole::ENTRY, f.records("cancel 5"));
    f.buffer.offer(ActionKind::PLACE, 3, 0, OrderRole::ENTRY, f.records("place without uid"));
    std::vector<long long> asked;
    auto at_broker = [&](long long uid) {
        asked.push_back(uid);
        // Says yes for 0 as well, so the placement without a uid would be dropped as a duplicate
        // if the filter were asked about it.
        return uid == 5 || uid == 0;
    };
    // Five were offered and the placement of 5 is dropped as a duplicate. The modify and the
    // cancel of 5 run without a question, which leaves four.
    EXPECT_EQ(f.buffer.replay_all(at_broker), 4u);
    EXPECT_EQ(f.ran_names(), (std::vector<std::string>{"modify 5", "place 6", "cancel 5", "place without uid"}));
    EXPECT_EQ(asked, (std::vector<long long>{5, 6}));
    EXPECT_TRUE(f.log.has("DROP DUPLICATE PLACE orderId=1 ticket=5 (already at broker)"));
    EXPECT_TRUE(f.log.has("replay complete: 4 executed, 0 expired, 1 duplicate, 0 failed"));
    EXPECT_TRUE(f.lost.empty());  // a duplicate is at the broker, not lost
}

TEST(OrderBuffer, OfferFromAnotherThreadDuringTheReplayRunsInIt) {
    Fixture f;
    std::promise<void> offered;
    auto offered_done = offered.get_future().share();
    std::thread other;
    f.buffer.offer(ActionKind::PLACE, 1, 1, OrderRole::ENTRY, [&] {
        // The offer comes from a second thread while the action is still running. The replay must
        // therefore not hold the buffer's lock during an action, or the wait below would never
        // end.
        other = std::thread([&] {
            EXPECT_EQ(f.buffer.offer_behind(ActionKind::MODIFY, 1, 1, OrderRole::ENTRY, f.records("late modify")),
                      OrderBuffer::Offer::taken);
            offered.set_value();
        });
        offered_done.wait();
        std::lock_guard l(f.mutex);
        f.ran.push_back("first");
        return true;
    });
    f.buffer.offer(ActionKind::PLACE, 2, 2, OrderRole::ENTRY, f.records("second"));
    // Counts the late offer too: the replay goes on until the buffer is empty, and the newcomer
    // runs after the second action, which was queued before it.
    EXPECT_EQ(f.buffer.replay_all(nullptr), 3u);
    other.join();
    EXPECT_EQ(f.ran_names(), (std::vector<std::string>{"first", "second", "late modify"}));
    EXPECT_EQ(f.buffer.size(), 0u);
    EXPECT_FALSE(f.buffer.waiting());
}

TEST(OrderBuffer, ActionNotSentGoesBackToTheFrontWithTheRestKept) {
    Fixture f;
    f.buffer.offer(ActionKind::PLACE, 1, 1, OrderRole::ENTRY, f.records("one"));
    // Captured by reference, so the same stored action reports failure in the first replay and
    // success in the second.
    bool channel_up = false;
    f.buffer.offer(ActionKind::PLACE, 2, 2, OrderRole::ENTRY, [&] {
        std::lock_guard l(f.mutex);
        f.ran.push_back(channel_up ? "two" : "two (down)");
        return channel_up;
    });
    f.buffer.offer(ActionKind::CANCEL, 1, 1, OrderRole::ENTRY, f.records("three"));
    // The first action is sent, the second reports false and ends the replay. The second and third
    // stay, so the cancel cannot overtake the placement before it.
    EXPECT_EQ(f.buffer.replay_all(nullptr), 1u);
    EXPECT_EQ(f.buffer.size(), 2u);
    EXPECT_TRUE(f.buffer.waiting());  // later sends queue behind what is kept
    EXPECT_TRUE(f.log.has("REPLAY STOPPED PLACE orderId=2 ticket=2"));
    EXPECT_TRUE(f.lost.empty());
    EXPECT_EQ(f.buffer.offer_behind(ActionKind::PLACE, 3, 3, OrderRole::ENTRY, f.records("four")),
              OrderBuffer::Offer::taken);

    channel_up = true;
    // Runs the two kept actions and the one offered since. The first does not run again, as it
    // left the buffer when it was sent.
    EXPECT_EQ(f.buffer.replay_all(nullptr), 3u);
    EXPECT_EQ(f.ran_names(), (std::vector<std::string>{"one", "two (down)", "two", "three", "four"}));
}

TEST(OrderBuffer, ThrowingActionOrFilterLosesOnlyThatItem) {
    Fixture f;
    f.buffer.offer(ActionKind::PLACE, 1, 1, OrderRole::ENTRY,
                   []() -> bool { throw std::runtime_error("socket gone"); });
    f.buffer.offer(ActionKind::PLACE, 2, 2, OrderRole::ENTRY, f.records("behind the throwing action"));
    f.buffer.offer(ActionKind::PLACE, 3, 3, OrderRole::ENTRY, f.records("asked the throwing filter"));
    f.buffer.offer(ActionKind::MODIFY, 4, 4, OrderRole::ENTRY, f.records("behind the throwing filter"));
    // Throws for 3 alone. Order 4 is a modify, so the filter is not asked about it.
    auto filter = [](long long uid) -> bool {
        if (uid == 3) throw std::runtime_error("book unreadable");
        return false;
    };
    // A throw differs from a false result: the item is reported as lost and the replay goes on.
    // Order 1 fails in its action and order 3 in the filter, without its action being run, so 2
    // and 4 are executed.
    EXPECT_EQ(f.buffer.replay_all(filter), 2u);
    EXPECT_EQ(f.ran_names(), (std::vector<std::string>{"behind the throwing action", "behind the throwing filter"}));
    EXPECT_TRUE(f.log.has("E|replay_all|REPLAY FAILED PLACE orderId=1 ticket=1: socket gone"));
    EXPECT_TRUE(f.log.has("REPLAY FAILED PLACE orderId=3 ticket=3: book unreadable"));
    EXPECT_TRUE(f.log.has("replay complete: 2 executed, 0 expired, 0 duplicate, 2 failed"));
    ASSERT_EQ(f.lost.size(), 2u);
    EXPECT_EQ(f.lost[0].order_id, 1);
    EXPECT_EQ(f.lost[1].order_id, 3);
    EXPECT_EQ(f.lost[1].why, OrderBuffer::Lost::failed);
}
