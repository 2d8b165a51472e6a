// Publishing a source's events to its groups: the circuit breaker, draining sources and the race between a greeting
// and a publishing thread, with receivers on the real remote TLS port.
#include <algorithm>
#include <functional>

#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "tests/src/routing/signal_feed/publisher_fixture.h"
#include "tests/src/routing/test_source.h"
#include "tests/support/eventually.h"

namespace publishing_test {

using namespace publisher_fixture;
using routing::event_kind;
using vlx_test::eventually;

// The test's steady clock, in milliseconds. It stands still until a test stores or adds to it, so
// how long a test really runs cannot move the breaker's window. It is atomic so that a test can
// move it while other threads read it.
std::atomic<int64_t> g_now{1'000'000};
int64_t test_now() { return g_now.load(); }

// A source whose channel is the fixture's published channel.
class feed_source : public routing::testing::test_source {
public:
    int64_t mtinstance_hash_signed() const override { return k_channel; }
};

// Builds the smallest event the tests need. Mode, order type and filled amount keep their
// defaults, so a test that depends on how a platform reports a fill has to set them itself.
routing::mt_event event_of(event_kind kind, uint64_t ticket) {
    routing::mt_event e;
    e.kind = kind;
    e.ticket = ticket;
    e.symbol = "EURUSD";
    e.lots = 1;
    return e;
}

class Publishing : public Publisher {
protected:
    // The clock value is a global that outlives the fixture and that some tests move, so it is put
    // back here; otherwise a test's result would depend on which ones ran before it.
    void SetUp() override {
        Publisher::SetUp();
        so::detail::set_steady_clock(test_now);
        g_now.store(1'000'000);
    }

    // A receiver welcomed into the group and subscribed to the channel from the live stream on; one that never saw
    // the channel is told where it stands.
    void join(nettest::ws_client& c, uint64_t last_seq = 0, uint64_t epoch = 0) {
        // A fatal assertion leaves just this helper, not the calling test, so a failed join shows
        // up as its own failure and possibly again in the reads that follow it.
        ASSERT_TRUE(connect(c));
        vlx_signal::hello h = hello_for(key);
        h.resume = {{static_cast<uint64_t>(k_channel), last_seq, epoch}};
        // Counted before the greeting goes out: the row can appear at any moment after that, and a
        // count taken later could already include it, leaving the wait below to run into its
        // timeout.
        const int before = connected_rows();
        ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
        // Kind 2 is the welcome. Kind 4 follows for a receiver with no position in the channel
        // (sequence and epoch both 0). Both are consumed here so that the next frame a test reads
        // is an event.
        ASSERT_EQ(next(c).kind, 2);
        if (last_seq == 0 && epoch == 0) {
            ASSERT_EQ(next(c).kind, 4);
        }
        // The row is filled in the same poll that subscribes, so what is published from here on reaches it.
        ASSERT_TRUE(eventually([&] { return connected_rows() > before; }));
    }

    // Sums the connected flags instead of counting rows, because a row can remain after its
    // connection has gone. It takes the core mutex, which is not recursive, so callers must not
    // hold it.
    int connected_rows() {
        std::lock_guard<std::mutex> hold(core);
        int n = 0;
        for (const so::receiver_row& r : so::receivers()) n += r.connected;
        return n;
    }

    // Reads up to n frames and expects each to be an event. It stops at the first failed read and
    // returns what it has so far, so callers check the size before indexing deep into the result.
    std::vector<vlx_signal::envelope> events(nettest::ws_client& c, int n) {
        std::vector<vlx_signal::envelope> out;
        for (int i = 0; i < n; ++i) {
            const nettest::ws_message m = c.read();
            EXPECT_TRUE(m.ok) << i << ": " << m.error;
            if (!m.ok) break;
            vlx_signal::envelope e;
            EXPECT_EQ(vlx_signal::decode(m.data, e), vlx_signal::refusal::ok);
            out.push_back(e);
        }
        return out;
    }

    // Decodes what a group's journal holds for the channel, in the order it was appended, so
    // back() is the latest event. The lookup creates an empty journal for a group that has none.
    // It locks the state's mutex, which the caller must not hold.
    std::vector<routing::mt_event> journaled(int32_t group) {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        std::vector<routing::mt_event> out;
        for (const std::string& f : s.journals[{group, k_channel}].frames) {
            vlx_signal::envelope e;
            EXPECT_EQ(vlx_signal::decode(f, e), vlx_signal::refusal::ok);
            out.push_back(e.event);
        }
        return out;
    }

    // Gives 0 for a group without a journal. Unlike journaled() it decodes nothing, so it also
    // works on frames that are not valid events. Tests mostly compare it with an earlier reading,
    // as earlier steps leave frames behind.
    size_t journal_size(int32_t group) {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        return s.journals[{group, k_channel}].frames.size();
    }

    // Runs one pass under the core mutex, which keeps it apart from the fixture's core thread. In
    // these tests it returns true when a source is added, taken out or drained or a group is gone,
    // and false while a source merely goes on draining.
    bool reconcile() {
        std::lock_guard<std::mutex> hold(core);
        return so::reconcile_groups();
    }

    // Switches the first route, the fixture's own. This alone does not make the source drain: that
    // starts with the next reconcile, and the time between the two is a case of its own in the
    // tests below.
    void set_route(bool enabled) {
        g->change_routes([&](std::vector<zorbex_route>& v) { v.at(0).enabled = enabled; });
    }

    // Sets what the reconcile sees of the source's book. With a book that is not empty, a source
    // taken out stays in the draining set; with an empty one it drains in the next pass. Tests
    // therefore call this before the reconcile it is meant for.
    void set_book(bool empty, uint32_t clears) {
        std::lock_guard<std::mutex> hold(sources_mutex);
        sources[k_channel].book_empty = empty;
        sources[k_channel].book_clears = clears;
    }

    // Returns a copy made under the lock, so a test can compare it at leisure while the core
    // thread goes on changing the set.
    std::set<so::pair_key> draining() {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        return s.draining;
    }

    // The key that join() greets with. A test must issue it before its first join, and replaces it
    // to bring in a second receiver under another key.
    routing::access_key::key key;
    // The publishing source. Tests change its boarding flag and kind directly between calls to
    // publish.
    feed_source source;
};

TEST_F(Publishing, TheOpeningPastTheMaximumTripsIsWithheldAndWithdrawsTheRestingEntriesEverywhere) {
    start_port();
    key = issue();
    nettest::ws_client c;
    join(c);
    // The source also drains in group 9: closes and cancels go there, openings do not.
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        s.draining.insert({9, k_channel});
    }
    // Two resting entries with different fates: 501 is left unfilled, so the trip has to withdraw
    // it, while 502 fills below and must be left alone.
    so::publish(source, event_of(event_kind::modify_pending, 501));
    so::publish(source, event_of(event_kind::modify_pending, 502));
    // A pending order changed is no new entry; its fill is none either.
    so::publish(source, event_of(event_kind::modify_pending, 502));
    so::publish(source, event_of(event_kind::open, 502));
    // The count comes to 100: the placing of 501 and of 502, then these 98 openings. The clock
    // does not move, so all of them fall within one window. Reaching the maximum does not trip the
    // breaker; going past it does.
    for (uint64_t t = 1; t <= 98; ++t) so::publish(source, event_of(event_kind::open, t));
    EXPECT_EQ(so::breakers().at(0).openings, 100);
    EXPECT_FALSE(so::openings_stopped(k_channel));

    // The opening that trips the breaker is itself withheld, so the receivers end up with 100
    // entries and not 101.
    so::publish(source, event_of(event_kind::open, 999));  // the 101st
    EXPECT_TRUE(so::openings_stopped(k_channel));
    EXPECT_EQ(lines.count("CIRCUIT BREAKER"), 1);
    EXPECT_EQ(lines.count("(1 resting entr(ies) withdrawn"), 1);
    // Ticket 1000 arrives three times, the last time as a pending order, but is logged once: the
    // notice goes by ticket, not by event. A position switch counts as an opening and is withheld,
    // while the close and the bracket change pass.
    so::publish(source, event_of(event_kind::open, 1000));
    so::publish(source, event_of(event_kind::open, 1000));
    so::publish(source, event_of(event_kind::modify_pending, 1000));
    so::publish(source, event_of(event_kind::position_switch, 77));
    so::publish(source, event_of(event_kind::close, 5));
    so::publish(source, event_of(event_kind::modify_bracket, 6));
    EXPECT_EQ(lines.count("an opening is NOT published"), 3);  // 999, 1000 and 77, each once
    EXPECT_EQ(lines.count("ticket 1000: an opening is NOT published - the signal's openings are stopped (circuit "
                          "breaker)"),
              1);

    // 102 before the trip, then the cancel of the resting 501, the close and the bracket change.
    const std::vector<vlx_signal::envelope> got = events(c, 105);
    // The 102 are the placing of 501 and 502, the change and the fill of 502, and 98 openings;
    // with the three events after the trip that makes 105.
    ASSERT_EQ(got.size(), 105u);
    for (size_t i = 0; i < got.size(); ++i) {
        // Withheld openings use up no sequence number. A gap here would look to a receiver like
        // lost frames.
        EXPECT_EQ(got[i].seq, i + 1);
        EXPECT_EQ(got[i].channel_id, static_cast<uint64_t>(k_channel));
    }
    EXPECT_EQ(got[101].event.ticket, 98u);
    EXPECT_EQ(got[102].event.kind, event_kind::cancel_pending);
    EXPECT_EQ(got[102].event.ticket, 501u);
    EXPECT_EQ(got[103].event.kind, event_kind::close);
    EXPECT_EQ(got[104].event.kind, event_kind::modify_bracket);
    // Group 9 holds the cancel of 501, the close and the bracket change. The withdrawal goes to a
    // draining group too, although 501 was placed after the draining there began.
    EXPECT_EQ(journal_size(9), 3u);

    const so::breaker_row row = so::breakers().at(0);
    EXPECT_TRUE(row.stopped);
    EXPECT_FALSE(row.manual);
    EXPECT_GT(row.since_ms, 0);
    EXPECT_EQ(row.resting, 0);

    // The stop is stored and holds after a restart until the operator resumes.
    EXPECT_EQ(config->get_str("/SignalOutput/cb_state/c-123", "").str(), "auto:" + std::to_string(row.since_ms));
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        // Emptying the breakers stands in for a restart: the stop that is seen after the reload
        // can then come from the stored value alone.
        s.breakers.clear();
    }
    reload_config();
    EXPECT_TRUE(so::openings_stopped(k_channel));
    // Stopping what is already stopped withdraws nothing, as 501 was withdrawn by the trip; the
    // return value is the number of entries withdrawn.
    EXPECT_EQ(so::set_openings_stopped(k_channel, true), 0);
    EXPECT_EQ(so::set_openings_stopped(k_channel, false), 0);
    EXPECT_EQ(lines.count("openings RESUMED by the operator"), 1);
    reload_config();
    EXPECT_EQ(config->get_str("/SignalOutput/cb_state/c-123", "x").str(), "");
    // This opening is the very next frame the receiver reads, which shows that withheld openings
    // are dropped for good and not queued until the operator resumes.
    so::publish(source, event_of(event_kind::open, 2000));
    EXPECT_EQ(events(c, 1).at(0).event.ticket, 2000u);
}

TEST_F(Publishing, AnOperatorStopWithdrawsEachRestingEntryOnceAndHoldsWithTheBreakerSwitchedOff) {
    // With the breaker off, openings are neither counted nor able to trip it, so 150 of them leave
    // the count at 0. Resting entries are still tracked, because an operator's stop needs them.
    ASSERT_TRUE(config->set_bool("/SignalOutput/cb_enabled", false, true));
    for (uint64_t t = 1; t <= 3; ++t) so::publish(source, event_of(event_kind::modify_pending, t));
    so::publish(source, event_of(event_kind::cancel_pending, 2));
    for (int i = 0; i < 150; ++i) so::publish(source, event_of(event_kind::open, 0));
    EXPECT_FALSE(so::openings_stopped(k_channel));
    EXPECT_EQ(so::breakers().at(0).openings, 0);
    // Three orders were placed and 2 was cancelled, leaving 1 and 3 to withdraw. The second call
    // finds none left, so the receivers do not get the cancels twice.
    EXPECT_EQ(so::set_openings_stopped(k_channel, true), 2);
    EXPECT_EQ(so::set_openings_stopped(k_channel, true), 0);
    EXPECT_EQ(lines.count("openings STOPPED by the operator (2 resting"), 1);
    EXPECT_TRUE(so::breakers().at(0).manual);
    // Read after the stop, so the two cancels are already in it. Of the two events that follow,
    // the opening is withheld and the close is journaled: one frame more.
    const size_t before = journal_size(k_group);
    so::publish(source, event_of(event_kind::open, 0));
    so::publish(source, event_of(event_kind::close, 1));
    // Without an endpoint every frame is journaled all the same.
    EXPECT_EQ(journal_size(k_group), before + 1);
    EXPECT_EQ(lines.count("(by the operator)"), 1);
}

// A pending order rests until an event of its ticket shows it filled or gone, in whatever way its platform reports
// that; a stop withdraws only what still rests, as a stop withdrawing a filled one closed the receivers' positions.
TEST_F(Publishing, APendingOrderFilledOrDeletedNoLongerRestsAndAStopLeavesItAlone) {
    using routing::account_mode;
    namespace otype = routing::otype;
    // Each row is the event that follows a placed stop order, with the mode and order type its
    // platform would report. The kind alone does not decide: a bracket change ends the resting
    // when its type is a market order, but not when it still names a pending type.
    const struct {
        const char* name;
        account_mode mode;
        event_kind kind;
        int32_t mt_type;
        int rests;  // 1: still resting, withdrawn by the stop
    } cases[] = {
        {"MetaTrader 4 fill: its ticket now a market order", account_mode::mt4, event_kind::modify_bracket, otype::mkt,
         0},
        {"MetaTrader 4 deletion", account_mode::mt4, event_kind::close, otype::stp, 0},
        {"MetaTrader 4 change of the order", account_mode::mt4, event_kind::modify_pending, otype::lmt, 1},
        {"netting fill into a position", account_mode::netting, event_kind::modify_position, otype::mkt, 0},
        {"netting fill that closes a position", account_mode::netting, event_kind::close, otype::mkt, 0},
        {"close-by naming the order", account_mode::hedging, event_kind::close_by, otype::mkt, 0},
        {"bracket change still naming a pending type", account_mode::hedging, event_kind::modify_bracket, otype::stp,
         1},
    };
    // Each case takes a fresh ticket, from 701 on, so an order left over from one case cannot be
    // mistaken for that of the next.
    uint64_t ticket = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routing::mt_event place = event_of(event_kind::modify_pending, ++ticket);
        place.mode = c.mode;
        place.mt_type = otype::stp;
        so::publish(source, place);
        routing::mt_event then = event_of(c.kind, ticket);
        then.mode = c.mode;
        then.mt_type = c.mt_type;
        so::publish(source, then);
        EXPECT_EQ(so::breakers().at(0).resting, c.rests);

        const size_t before = journal_size(k_group);
        // The same number serves three checks: what rests, what the stop reports as withdrawn, and
        // by how many frames the journal grows. For a filled order all are 0, so no cancel reaches
        // the receivers for a position they hold.
        EXPECT_EQ(so::set_openings_stopped(k_channel, true), c.rests);
        const std::vector<routing::mt_event> sent = journaled(k_group);
        ASSERT_EQ(sent.size(), before + c.rests);
        if (c.rests) {
            EXPECT_EQ(sent.back().kind, event_kind::cancel_pending);
            EXPECT_EQ(sent.back().ticket, ticket);
        }
        // Openings must be allowed again before the next round, as the placing of its order would
        // otherwise be withheld and nothing would rest.
        EXPECT_EQ(so::set_openings_stopped(k_channel, false), 0);
    }
}

// An order that fills in several executions (each an open of its ticket with what the order has filled so far) rests
// until its last: the executions are no openings, and a stop in between withdraws the remainder while the receivers
// keep what filled.
TEST_F(Publishing, AnOrderFillingInSeveralExecutionsRestsUntilItsLastAndAStopKeepsWhatFilled) {
    // With a maximum of 1 the placing of the order uses up the whole allowance, so a single
    // execution counted as an opening would trip the breaker at once.
    ASSERT_TRUE(config->set_int64("/SignalOutput/cb_max_openings", 1, true));
    // The lots are those of this execution alone, while order_filled is the running total. For an
    // order of 10 the calls below give 3 of 3, 3 of 6 and 4 of 10, and the order stops resting
    // when the total reaches 10.
    const auto execution = [](uint64_t ticket, double shares, double filled) {
        routing::mt_event e = event_of(event_kind::open, ticket);
        e.lots = e.position_lots = shares;
        e.order_filled = filled;
        e.ib_mkt_phase = 2;
        return e;
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        g_now.fetch_add(61'000);  // a window of its own for each order
        const uint64_t t = stop ? 802 : 801;
        routing::mt_event place = event_of(event_kind::modify_pending, t);
        place.mt_type = routing::otype::lmt;
        place.lots = place.position_lots = 10;
        so::publish(source, place);
        // Taken after the placing, so that what is compared below starts with the first execution.
        const size_t before = journal_size(k_group);
        so::publish(source, execution(t, 3, 3));
        EXPECT_EQ(so::breakers().at(0).resting, 1);
        // The stop comes with 3 of 10 filled. The order still rests, so one entry is withdrawn,
        // and its cancel carries the 3 already filled, from which a receiver can tell what to
        // keep.
        if (stop) EXPECT_EQ(so::set_openings_stopped(k_channel, true), 1);
        so::publish(source, execution(t, 3, 6));
        so::publish(source, execution(t, 4, 10));
        // Nothing rests on either path: without the stop the last execution completed the order,
        // with it the remainder was withdrawn.
        EXPECT_EQ(so::breakers().at(0).resting, 0);
        EXPECT_EQ(so::openings_stopped(k_channel), stop);
        EXPECT_EQ(lines.count("CIRCUIT BREAKER"), 0);

        std::vector<std::pair<event_kind, double>> sent;
        const std::vector<routing::mt_event> all = journaled(k_group);
        for (size_t i = before; i < all.size(); ++i) {
            EXPECT_EQ(all[i].ticket, t);
            sent.emplace_back(all[i].kind, all[i].order_filled);
        }
        // Stopped, the later executions are withheld: the receivers hold the 3 shares their copy kept.
        const std::vector<std::pair<event_kind, double>> expected =
            stop ? std::vector<std::pair<event_kind, double>>{{event_kind::open, 3}, {event_kind::cancel_pending, 3}}
                 : std::vector<std::pair<event_kind, double>>{
                       {event_kind::open, 3}, {event_kind::open, 6}, {event_kind::open, 10}};
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(Publishing, TheWindowCountsOnTheSteadyClockAndBoardingIsNotCounted) {
    ASSERT_TRUE(config->set_int64("/SignalOutput/cb_max_openings", 2, true));
    ASSERT_TRUE(config->set_int64("/SignalOutput/cb_window_s", 10, true));
    struct step {
        // Milliseconds after the start of the test's clock; the window set above is 10000 of them.
        int64_t at;
        bool boarding;
        bool stopped_after;
    } steps[] = {
        {0, false, false},
        {5000, false, false},
        {6000, true, false},   // boarding: published, not counted
        {10000, false, false}, // exactly one window after the first, which no longer counts
        {10001, false, true},  // three within the window
    };
    uint64_t ticket = 1;
    // With a maximum of 2, the step at 10000 finds the openings at 5000 and 10000, as the one at 0
    // has just left the window. The step at 10001 makes three of them and trips. If boarding
    // counted, 5000, 6000 and 10000 would already have tripped it one step earlier.
    for (const step& s : steps) {
        g_now.store(1'000'000 + s.at);
        source.boarding = s.boarding;
        so::publish(source, event_of(event_kind::open, ticket++));
        EXPECT_EQ(so::openings_stopped(k_channel), s.stopped_after) << s.at;
    }
    // Five events went in and the last was withheld; the boarding one is in the journal although
    // it was not counted.
    EXPECT_EQ(journal_size(k_group), 4u);
}

TEST_F(Publishing, APendingOrderPlacedAfterItsSourceBeganDrainingInAGroupSendsNothingOfItThere) {
    g->change_targets(
        [](std::vector<zorb_globals::target_ptr>& v) { v.push_back(group_target(9, zorbex_target::client_group)); });
    g->change_routes([](std::vector<zorbex_route>& v) {
        zorbex_route r = v.at(0);
        r.target_id = 9;
        v.push_back(r);
    });
    // The pass has to see the source in both groups first, since a source is taken out only of a
    // group it was known to be in. Order 601 then goes to both groups, before the draining begins.
    reconcile();
    so::publish(source, event_of(event_kind::modify_pending, 601));
    // The book must not be empty here, or the source would drain in the very pass that takes it
    // out and the rest of the test would have no draining group.
    set_book(false, 1);
    g->change_routes([](std::vector<zorbex_route>& v) { v.at(1).enabled = false; });
    reconcile();
    ASSERT_EQ(draining(), (std::set<so::pair_key>{{9, k_channel}}));

    so::publish(source, event_of(event_kind::modify_pending, 502));
    so::publish(source, event_of(event_kind::modify_pending, 502));
    so::publish(source, event_of(event_kind::open, 502));
    // Order 502 was placed after the draining began, so group 9 still holds just the placing of
    // 601. Its fill is held back there too, as it would open a position for an order the group
    // never got. The other group has 601 and three events of 502.
    EXPECT_EQ(journal_size(9), 1u);
    EXPECT_EQ(journal_size(k_group), 4u);
    // Group 9 did get the placing of 601, so its change and even its fill go there, although the
    // fill is an open. The close of 502 goes there as well: closes are not held back by ticket.
    so::publish(source, event_of(event_kind::modify_pending, 601));
    so::publish(source, event_of(event_kind::open, 601));
    so::publish(source, event_of(event_kind::close, 502));
    std::vector<std::pair<event_kind, uint64_t>> there;
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        for (const std::string& f : s.journals[{9, k_channel}].frames) {
            vlx_signal::envelope e;
            EXPECT_EQ(vlx_signal::decode(f, e), vlx_signal::refusal::ok);
            there.emplace_back(e.event.kind, e.event.ticket);
        }
    }
    EXPECT_EQ(there, (std::vector<std::pair<event_kind, uint64_t>>{{event_kind::modify_pending, 601},
                                                                   {event_kind::modify_pending, 601},
                                                                   {event_kind::open, 601},
                                                                   {event_kind::close, 502}}));

    // An order resting only where the source is still published does not hold up the drain.
    so::publish(source, event_of(event_kind::modify_pending, 503));
    // By now 601 is filled, so nothing of group 9 rests any more, while 503 rests in the other
    // group alone. An empty book is then enough to end the draining.
    set_book(true, 1);
    reconcile();
    EXPECT_TRUE(draining().empty());
}

TEST_F(Publishing, OneEventInTwoGroupsCarriesEachGroupsOwnSequence) {
    g->change_targets([](std::vector<zorb_globals::target_ptr>& v) { v.push_back(group_target(9, zorbex_target::client_group)); });
    g->change_routes([](std::vector<zorbex_route>& v) {
        zorbex_route r = v.at(0);
        r.target_id = 9;
        v.push_back(r);
    });
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        // Four frames put group 9's journal at sequence 4, so the event below becomes 5 there and
        // 1 in the other group. The text is no valid frame, which does no harm as only the last
        // frame is decoded.
        for (int i = 0; i < 4; ++i) s.journals[{9, k_channel}].append("earlier");
    }
    so::publish(source, event_of(event_kind::close, 3));
    so::state& s = so::the_state();
    // Held to the end of the test, so the helpers that lock the same mutex must not be called
    // below.
    std::lock_guard<std::mutex> hold(s.mutex);
    vlx_signal::envelope a, b;
    ASSERT_EQ(vlx_signal::decode(s.journals[{k_group, k_channel}].frames.back(), a), vlx_signal::refusal::ok);
    ASSERT_EQ(vlx_signal::decode(s.journals[{9, k_channel}].frames.back(), b), vlx_signal::refusal::ok);
    EXPECT_EQ(a.seq, 1u);
    EXPECT_EQ(b.seq, 5u);
    EXPECT_EQ(a.epoch, s.epoch);
    EXPECT_EQ(b.event.ticket, 3u);
}

TEST_F(Publishing, AReportIsKeptForLaterReceiversAndSentToTheGroups) {
    start_port();
    key = issue();
    // Published before any receiver is connected, so it can reach the one below only by having
    // been kept.
    so::publish_report(source, "EURUSD;1", true, "7");
    nettest::ws_client c;
    // The greeting is written out here because join() expects kind 4 right after the welcome, and
    // a kept report (kind 6) comes between the two.
    ASSERT_TRUE(connect(c));
    vlx_signal::hello h = hello_for(key);
    h.resume = {{static_cast<uint64_t>(k_channel), 0, 0}};
    ASSERT_TRUE(c.send(vlx_signal::encode(h), true));
    ASSERT_EQ(next(c).kind, 2);
    const vlx_signal::frame r = next(c);
    ASSERT_EQ(r.kind, 6);
    EXPECT_EQ(r.report.positions, "EURUSD;1");
    EXPECT_EQ(r.report.orders, "7");
    ASSERT_EQ(next(c).kind, 4);
    // The second report must go out to a connected receiver. Sent earlier, it could replace the
    // kept one before the greeting is finished and would not show the live path.
    ASSERT_TRUE(eventually([&] { return so::receivers_connected() == 1; }));
    so::publish_report(source, "EURUSD;0", false, "");
    EXPECT_EQ(next(c).report.positions, "EURUSD;0");
    // Reports are not journaled; a received signal is never published on.
    EXPECT_EQ(journal_size(k_group), 0u);
    source.kind = routing::routed_source::client_mode;
    so::publish(source, event_of(event_kind::open, 1));
    EXPECT_EQ(journal_size(k_group), 0u);
}

TEST_F(Publishing, ASourceTakenOutDrainsUntilFlatAcrossARestartThenItsReceiversReconnect) {
    start_port();
    key = issue();
    // Makes the source known in its group; the later pass can report it as taken out only if an
    // earlier one saw it there.
    reconcile();
    nettest::ws_client c;
    join(c);
    set_book(false, 1);
    set_route(false);
    EXPECT_TRUE(reconcile());
    EXPECT_EQ(lines.count("taken out of group"), 1);
    EXPECT_EQ(draining(), (std::set<so::pair_key>{{k_group, k_channel}}));
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT count(*) FROM draining"), "1");
    // Closes still reach the group; openings no longer do.
    so::publish(source, event_of(event_kind::open, 1));
    so::publish(source, event_of(event_kind::close, 2));
    EXPECT_EQ(events(c, 1).at(0).event.kind, event_kind::close);

    // Closing and opening the store: the pair is carried over.
    {
        // The core mutex is held across closing and opening, so the core thread cannot use the
        // store in between. The set is emptied by hand so that the pair can return only from the
        // database.
        std::lock_guard<std::mutex> hold(core);
        so::close();
        so::the_state().draining.clear();
        ASSERT_TRUE(so::open(db_path()));
    }
    nettest::ws_client c2;
    key = issue("Dora");
    // A receiver that greets during the draining is still welcomed and subscribed, so it too gets
    // the remaining closes.
    join(c2);
    EXPECT_EQ(draining(), (std::set<so::pair_key>{{k_group, k_channel}}));
    EXPECT_FALSE(reconcile());  // not flat: still draining
    set_book(true, 1);
    EXPECT_TRUE(reconcile());
    EXPECT_EQ(lines.count("drained in group"), 1);
    EXPECT_TRUE(draining().empty());
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT count(*) FROM draining"), "0");
    // Closing the connection makes the receiver greet again, and so learn its channels afresh
    // without the drained one.
    EXPECT_TRUE(c2.closed_within(std::chrono::seconds(5)));
    std::vector<so::receiver_row> rows;
    {
        std::lock_guard<std::mutex> hold(core);
        rows = so::receivers();
    }
    // Rows can outlast their connections, so all of them are checked: none may still list the
    // drained channel.
    for (const so::receiver_row& r : rows) EXPECT_TRUE(r.channels.empty());
}

// Between the operator's change and the reconcile that notices it the source is already out of its group but not
// yet draining there: what it closes or cancels then must still reach the group, and an opening must not.
TEST_F(Publishing, ASourceTakenOutBeforeTheReconcileStillSendsItsClosesThere) {
    // Two ways for the operator to take a source out: its route switched off, or the whole group's
    // target. No reconcile runs between the change and the events below, so the draining set does
    // not help here.
    const struct {
        const char* name;
        std::function<void()> take_out;
    } cases[] = {
        {"connector off", [&] { set_route(false); }},
        {"group target off",
         [&] {
             g->change_targets([](std::vector<zorb_globals::target_ptr>& v) {
                 // The target is replaced by a new, disabled one instead of being changed in
                 // place, so whoever still holds the old pointer sees no change.
                 auto off = group_target(k_group, zorbex_target::client_group);
                 off->enabled.store(false);
                 v.at(0) = off;
             });
         }},
    };
    start_port();
    key = issue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reconcile();
        nettest::ws_client rx;
        join(rx);
        set_book(false, 1);
        c.take_out();
        // The journal keeps the frames of the case before, so growth is measured from here: the
        // cancel and the close make two, the opening none.
        const size_t before = journal_size(k_group);
        so::publish(source, event_of(event_kind::open, 1));
        so::publish(source, event_of(event_kind::cancel_pending, 3));
        so::publish(source, event_of(event_kind::close, 2));
        const std::vector<vlx_signal::envelope> got = events(rx, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].event.kind, event_kind::cancel_pending);
        EXPECT_EQ(got[1].event.kind, event_kind::close);
        EXPECT_EQ(got[1].event.ticket, 2u);
        EXPECT_EQ(journal_size(k_group), before + 2);

        // The reconcile then finds the source flat: it drains at once and the receiver reconnects.
        set_book(true, 1);
        EXPECT_TRUE(reconcile());
        EXPECT_TRUE(draining().empty());
        EXPECT_TRUE(rx.closed_within(std::chrono::seconds(5)));
        // The old row must be gone before the next round's join(), which waits for the count to
        // rise: a row dropping out meanwhile would cancel out the new one.
        ASSERT_TRUE(eventually([&] { return connected_rows() == 0; }));
        // Route and target are both restored, whichever of them the case changed, so the next
        // round starts from a published source.
        set_route(true);
        g->change_targets([](std::vector<zorb_globals::target_ptr>& v) {
            v.at(0) = group_target(k_group, zorbex_target::client_group);
        });
    }
}

TEST_F(Publishing, AReceiverThatGreetsBeforeTheReconcileThatNoticesASourceTakenOutStillGetsItsCloses) {
    start_port();
    key = issue();
    // The stand-in core thread reconciles in its first poll; the test's clock stands still, so it does not again.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> hold(core);
        return so::the_state().reconciled_once;
    }));
    // Gives the channel a sequence 1 to resume from. Greeting with 1 and the current epoch, the
    // receiver is up to date: it gets neither a replay nor a kind 4 frame.
    so::publish(source, event_of(event_kind::close, 1));
    uint64_t epoch = 0;
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        epoch = s.epoch;
    }
    set_book(false, 1);
    set_route(false);
    nettest::ws_client rx;
    ASSERT_TRUE(connect(rx));
    vlx_signal::hello h = hello_for(key);
    h.resume = {{static_cast<uint64_t>(k_channel), 1, epoch}};
    ASSERT_TRUE(rx.send(vlx_signal::encode(h), true));
    const vlx_signal::frame w = next(rx);
    ASSERT_EQ(w.kind, 2);
    std::vector<uint64_t> welcomed;
    for (const vlx_signal::channel_info& c : w.welcome.channels) welcomed.push_back(c.channel_id);
    // The welcome must name the channel although its route is already off; a receiver not
    // subscribed to it would miss the close below.
    EXPECT_EQ(welcomed, std::vector<uint64_t>{static_cast<uint64_t>(k_channel)});
    ASSERT_TRUE(eventually([&] { return connected_rows() == 1; }));
    {
        std::lock_guard<std::mutex> hold(core);
        EXPECT_EQ(so::receivers().at(0).channels, std::vector<int64_t>{k_channel});
    }
    so::publish(source, event_of(event_kind::open, 3));
    so::publish(source, event_of(event_kind::close, 2));
    // The opening 3 was published first, so reading the close as the very next frame shows that
    // the opening was withheld.
    const std::vector<vlx_signal::envelope> got = events(rx, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event.kind, event_kind::close);
    EXPECT_EQ(got[0].event.ticket, 2u);
}

TEST_F(Publishing, ASourceBackBeforeItIsFlatStopsDrainingWithoutAReconnect) {
    start_port();
    key = issue();
    reconcile();
    nettest::ws_client c;
    join(c);
    set_book(false, 1);
    // One pass sees the source out and the next sees it back. The receiver stayed subscribed
    // throughout, so this is logged as a return and not as an addition, which would make it
    // reconnect.
    set_route(false);
    reconcile();
    set_route(true);
    reconcile();
    EXPECT_EQ(lines.count("back in group"), 1);
    EXPECT_EQ(lines.count("added to group"), 0);
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT count(*) FROM draining"), "0");
    // Shows an absence, so it waits a short while for a close that must not come.
    EXPECT_FALSE(c.closed_within(std::chrono::milliseconds(300)));

    // A source newly added makes the group's receivers reconnect.
    {
        std::lock_guard<std::mutex> hold(sources_mutex);
        sources[55] = sources[k_channel];
    }
    g->change_routes([](std::vector<zorbex_route>& v) {
        zorbex_route r = v.at(0);
        r.source_uid = 55;
        v.push_back(r);
    });
    EXPECT_TRUE(reconcile());
    EXPECT_EQ(lines.count("source 55 added to group"), 1);
}

TEST_F(Publishing, AFailedDrainingWriteKeepsTheRowsItHad) {
    reconcile();
    // The row is inserted before the trigger exists, as the trigger then refuses any insert into
    // the table. The pass below has a new pair to store and fails; the old row must survive that,
    // so removing and writing rows has to succeed or fail as one.
    ASSERT_EQ(exec(db_path(), "INSERT INTO draining (target_id,channel) VALUES (5,77);"
                              "CREATE TRIGGER no_insert BEFORE INSERT ON draining BEGIN SELECT RAISE(ABORT,'no'); END;"),
              SQLITE_OK);
    set_book(false, 1);
    set_route(false);
    reconcile();
    EXPECT_EQ(lines.count("the draining sources could not be written"), 1);
    EXPECT_EQ(vlx_test::db_text(db_path(), "SELECT target_id || ',' || channel FROM draining"), "5,77");
}

TEST_F(Publishing, AGroupThatIsGoneRefusesItsReceivers) {
    start_port();
    key = issue();
    reconcile();
    nettest::ws_client c;
    join(c);
    // Removes the target itself, not just its enabled flag. A disabled group lets its receivers
    // stay for the closes, but one that is gone has nothing more to send them.
    g->change_targets([](std::vector<zorb_globals::target_ptr>& v) { v.erase(v.begin()); });
    EXPECT_TRUE(reconcile());
    // The refusal has to arrive before the connection closes, so that the receiver learns the
    // reason and does not take it for a lost connection.
    const vlx_signal::frame f = next(c);
    EXPECT_EQ(f.refused.code, refused_code::disabled);
    EXPECT_EQ(f.refused.reason, "this group no longer exists");
    EXPECT_TRUE(draining().empty());  // its pair drained at once: the group is gone
    EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
    ASSERT_TRUE(eventually([] { return so::receivers_connected() == 0; }));
}

TEST_F(Publishing, GreetingsRacingAPublishingThreadGetEveryFrameExactlyOnce) {
    start_port();
    key = issue();
    // Puts sequence 1 in the journal, so that all four receivers can resume from a real position
    // and are due exactly the frames 2 to 3000.
    so::publish(source, event_of(event_kind::close, 1));
    uint64_t epoch = 0;
    {
        so::state& s = so::the_state();
        std::lock_guard<std::mutex> hold(s.mutex);
        epoch = s.epoch;
    }
    constexpr int total = 3000;
    std::thread publisher([&] {
        for (int i = 2; i <= total; ++i) so::publish(source, event_of(event_kind::close, static_cast<uint64_t>(i)));
    });
    std::vector<std::unique_ptr<nettest::ws_client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<nettest::ws_client>());
        ASSERT_TRUE(connect(*clients.back()));
        vlx_signal::hello h = hello_for(key);
        // All four greet with the same key, so the install id is what tells them apart.
        h.install_id = 100 + i;
        h.resume = {{static_cast<uint64_t>(k_channel), 1, epoch}};
        ASSERT_TRUE(clients.back()->send(vlx_signal::encode(h), true));
        // Spreads the greetings over the publishing, so that the change from journaled frames to
        // live ones falls at a different point for each receiver.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    publisher.join();
    // Reading starts after the last publish, so the frames sent until then have to wait for the
    // receiver without being dropped.
    for (auto& c : clients) {
        ASSERT_EQ(next(*c).kind, 2);
        const std::vector<vlx_signal::envelope> got = events(*c, total - 1);
        ASSERT_EQ(got.size(), static_cast<size_t>(total - 1));
        // A number skipped here would be a frame lost between the journal and the live stream; a
        // number repeated, one sent from both. The read below then makes sure that nothing follows
        // frame 3000.
        for (int i = 0; i < total - 1; ++i) ASSERT_EQ(got[i].seq, static_cast<uint64_t>(i + 2));
        EXPECT_FALSE(c->read(std::chrono::milliseconds(100)).ok);
    }
}

}  // namespace publishing_test
