// A source between the bridge and the routing engine: trade messages held while the EA boards, stacked while no
// target can trade and netted or expired there, queued otherwise, and handed on the source's own thread to the
// routing engine once the gate's checks pass - with the raw hash and the source id each where it belongs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "liball/std/fnv1a.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/eurusd_mapping.h"
#include "src/routing/records/ignored.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/registry/order_registry.h"
#include "tests/src/mtinstance/source_fixture.h"
#include "tests/support/eventually.h"

namespace {

using vlx_test::eventually;
using vlx_test::source_fixture;
using vlx_test::test_clock;

// What the routing engine was handed, in order.
struct routed {
    std::mutex lock;
    std::vector<routing::mt_event> events;
    std::function<void()> inside;  // runs inside each hand-over, before it is recorded
    std::vector<routing::mt_event> copy() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    std::vector<uint64_t> tickets() {
        std::vector<uint64_t> out;
        for (const auto& e : copy()) out.push_back(e.ticket);
        return out;
    }
};

// A source whose routing run is the recorder above; an opening enters the source's book as the routing run books it.
// Holds the routing runs that enter it (or only the first, with `first_only`) until it is opened, so that a test
// can queue messages behind a run in progress.
struct routing_hold {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> entered{0};
    std::function<void()> hold(bool first_only = false) {
        return [this, first_only] {
            if (++entered > 1 && first_only) return;
            std::unique_lock<std::mutex> lock(gate);
            opened.wait(lock, [this] { return open; });
        };
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(gate);
            open = true;
        }
        opened.notify_all();
    }
};

class recording_source : public zorb_metatrader {
public:
    recording_source(const mt_instance_record& row, std::shared_ptr<routed> engine)
        : zorb_metatrader(row, nullptr, nullptr), engine_(std::move(engine)) {}
    bool routing_run_event(const routing::mt_event& e, int, std::vector<routing::command>*) override {
        if (engine_->inside) engine_->inside();
        if (e.kind == routing::event_kind::open)
            book().update(routing::position_book::text(e.symbol), routing::position_key(e), e.position_is_buy, e.lots,
                          0, 0);
        std::lock_guard<std::mutex> hold(engine_->lock);
        engine_->events.push_back(e);
        return true;
    }

private:
    std::shared_ptr<routed> engine_;
};

class source_intake : public source_fixture {
protected:
    void SetUp() override {
        source_fixture::SetUp();
        ib_contract_facade::install(facade);
    }
    void TearDown() override {
        for (auto& s : started) s->stop_thread();
        ib_contract_facade::install(nullptr);
        source_fixture::TearDown();
    }
    std::shared_ptr<zorb_metatrader> recording(const mt_instance_record& row) {
        auto s = std::make_shared<recording_source>(row, engine);
        started.push_back(s);
        return s;
    }
    std::shared_ptr<zorb_metatrader> mt4(const std::string& account) {
        return recording(mt_row("Intake Broker", account, 4));
    }
    // Once the stack's replay has run: only the pending order was routed, and the market entry before it was
    // dropped as older than the configured timeout.
    void expect_only_pending_routed(const std::shared_ptr<zorb_metatrader>& s, uint64_t too_old, uint64_t pending) {
        ASSERT_TRUE(eventually([&] { return s->stacked_count() == 0 && !engine->copy().empty(); }));
        s->stop_thread();
        EXPECT_EQ(engine->tickets(), (std::vector<uint64_t>{pending}));
        s->logger()->close_log();
        EXPECT_NE(slurp(s->path_instance_log().str())
                      .find("ticket=" + std::to_string(too_old) +
                            " trans=90 reason=market entry older than the configured timeout"),
                  std::string::npos);
    }
    static std::string mt4_trade(int trans, int order_type, uint64_t ticket, const std::string& extra = {}) {
        return "{\"msgt\":4,\"trans\":" + std::to_string(trans) + ",\"ot\":" + std::to_string(order_type) +
               ",\"tck\":" + std::to_string(ticket) + ",\"sbl\":\"EURUSD\",\"lots\":0.1,\"price\":1.1" + extra + "}";
    }
    void push(const std::shared_ptr<zorb_metatrader>& s, const std::string& json) {
        s->push_message(message(json), false);
    }

    std::shared_ptr<vlx_test::test_facade> facade = std::make_shared<vlx_test::test_facade>();
    std::shared_ptr<routed> engine = std::make_shared<routed>();
    std::vector<std::shared_ptr<zorb_metatrader>> started;
};

TEST_F(source_intake, BoardingHoldsTradesUntilItsTimeOrTheEndMessage) {
    state->boarding_timeout = 10;
    auto s = mt4("7001");
    s->begin_boarding();
    test_clock::advance(10900);
    push(s, mt4_trade(90, 0, 1));
    EXPECT_EQ(s->stacked_count(), 1u) << "held at 10.9 s";
    EXPECT_TRUE(s->boarding());
    test_clock::advance(100);  // 11 s: boarding ends with its warning, the trade is stacked (no target ready)
    push(s, mt4_trade(90, 0, 2));
    EXPECT_FALSE(s->boarding());
    EXPECT_EQ(s->stacked_count(), 2u);
    EXPECT_TRUE(eventually([&] { return host.said("no end-of-boarding message after 11000 ms"); }));
    facade->ready = true;
    push(s, mt4_trade(90, 0, 3));
    EXPECT_EQ(s->queued_messages(), 1u) << "a target can trade: queued";

    // Time-out 0 holds until the EA says it has reported; a second end only moves the quiet period.
    state->boarding_timeout = 0;
    auto t = mt4("7002");
    t->begin_boarding();
    test_clock::advance(3600 * 1000);
    push(t, mt4_trade(90, 0, 4));
    EXPECT_EQ(t->stacked_count(), 1u);
    EXPECT_TRUE(t->boarding_active());
    t->end_boarding(true);
    EXPECT_FALSE(t->boarding_active());
    const int64_t quiet = t->boarding_ended_ms();
    test_clock::advance(500);
    t->end_boarding(true);
    EXPECT_EQ(t->boarding_ended_ms(), quiet + 500);
    EXPECT_EQ(t->stacked_count(), 1u);
    // The breaker does not count openings while the EA boards nor in the quiet time after it.
    EXPECT_TRUE(t->boarding_or_quiet());
    test_clock::advance(9999);
    EXPECT_TRUE(t->boarding_or_quiet());
    test_clock::advance(1);
    EXPECT_FALSE(t->boarding_or_quiet());
    t->begin_boarding();
    EXPECT_TRUE(t->boarding_or_quiet());
}

TEST_F(source_intake, StackNetsAnOpenAndCloseUnlessTheRegistryKnowsTheTicket) {
    auto s = mt4("7101");
    push(s, mt4_trade(90, 0, 7));
    push(s, mt4_trade(92, 0, 7));
    EXPECT_EQ(s->stacked_count(), 0u);
    EXPECT_TRUE(eventually([&] { return host.said("[STACKED COMMAND NETTED] ticket=7"); }));
    EXPECT_TRUE(host.said("2 buffered command(s) removed including this one"));
    std::vector<routing::ignored_row> notes;
    routing::ignored_all(notes);
    const auto ours = std::count_if(notes.begin(), notes.end(), [&](const routing::ignored_row& r) {
        return r.source_id == s->mtinstance_hash_signed() && r.ticket == 7 && r.reason == 12;
    });
    EXPECT_EQ(ours, 1);

    // A copied ticket is not netted away: its close must reach the target.
    ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
    auto t = mt4("7102");
    routing::order_row row;
    row.uid = 1;
    row.target_id = 1;
    row.source_id = static_cast<int64_t>(t->mtinstance_hash());
    row.ticket = 7;
    row.role = "entry";
    row.symbol = "EURUSD";
    row.action = "BUY";
    row.otype = "MKT";
    ASSERT_TRUE(routing::registry().add(row));
    push(t, mt4_trade(90, 0, 7));
    push(t, mt4_trade(92, 0, 7));
    EXPECT_EQ(t->stacked_count(), 2u);
    routing::registry().close();

    // A hedging pending order that fills leaves the book with its position volume: an opening, not a close that
    // nets the order away.
    auto h = recording(mt_row("Intake Broker", "7103", 54));
    push(h, R"({"msgt":4,"trans":0,"ot":4,"tck":9,"sbl":"EURUSD","lots":0.5,"price":1.2})");
    push(h, R"({"msgt":4,"trans":2,"ot":4,"tck":9,"sbl":"EURUSD","lots":0.5,"pos":0.5,"pot":0,"price":1.2})");
    EXPECT_EQ(h->stacked_count(), 2u);
    EXPECT_FALSE(host.said("[STACKED COMMAND NETTED] position=9"));
}

TEST_F(source_intake, ReplayDropsOldMarketEntriesWithTheirClosesAndKeepsTheRest) {
    auto s = mt4("7201");
    push(s, mt4_trade(90, 0, 21));  // market entry, will be 46 s old
    test_clock::advance(100);
    push(s, mt4_trade(90, 2, 22));  // buy limit, an hour old when replayed
    test_clock::advance(900);
    push(s, mt4_trade(90, 1, 23));  // market entry, 45.9 s old when replayed... see below
    test_clock::advance(1000);
    push(s, mt4_trade(91, 0, 21, ",\"sl\":1.0"));  // change of the expired entry
    ASSERT_EQ(s->stacked_count(), 4u);
    test_clock::advance(44900);  // 21: 46.9 s, 23: 45.9 s
    std::set<unsigned long long> expired;
    std::vector<uint64_t> replayed;
    while (auto m = s->pop_next_stacked_message(expired)) replayed.push_back(m->ticket());
    EXPECT_EQ(replayed, (std::vector<uint64_t>{22, 23}));
    EXPECT_TRUE(expired.count(21));
    EXPECT_TRUE(
        eventually([&] { return host.said("reason=entry expired - close/change would open a reverse position"); }));

    push(s, mt4_trade(90, 2, 24));
    test_clock::advance(3600 * 1000);
    expired.clear();
    auto limit = s->pop_next_stacked_message(expired);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->ticket(), 24u);
}

TEST_F(source_intake, DispatchWaitsForATargetThenStackedFirstAndTheQueueInOrder) {
    auto s = mt4("7301");
    ASSERT_TRUE(s->start_thread());
    push(s, mt4_trade(90, 0, 31));
    push(s, mt4_trade(90, 0, 32));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(engine->copy().empty()) << "no target ready: nothing dispatched";
    facade->ready = true;
    push(s, mt4_trade(90, 0, 33));
    push(s, mt4_trade(90, 0, 34));
    ASSERT_TRUE(eventually([&] { return engine->copy().size() == 4; }));
    EXPECT_EQ(engine->tickets(), (std::vector<uint64_t>{31, 32, 33, 34}));
    // The event names the source by its raw hash.
    EXPECT_EQ(engine->copy().front().source, s->mtinstance_hash());

    // While the EA boards nothing goes, and the end of boarding wakes the thread.
    state->boarding_timeout = 0;
    s->begin_boarding();
    push(s, mt4_trade(90, 0, 35));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine->copy().size(), 4u);
    s->end_boarding(true);
    EXPECT_TRUE(eventually([&] { return engine->copy().size() == 5; }));
}

// A target that goes between a message's queueing and its dispatch: the message waits in the queue, the next one is
// stacked, and once a target is back they go in the order the EA sent them (the stack, run first, held the later).
TEST_F(source_intake, AMessageQueuedBeforeATargetWentGoesBeforeTheOnesStackedAfterIt) {
    auto s = mt4("7302");
    ASSERT_TRUE(s->start_thread());
    facade->placing = 1;  // orders could still be placed, but no target is ready for the dispatch
    push(s, mt4_trade(90, 0, 41));
    facade->placing = 0;
    push(s, mt4_trade(90, 0, 42));
    push(s, mt4_trade(90, 0, 43));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(engine->copy().empty());
    facade->placing = -1;
    facade->ready = true;
    s->end_boarding(true);  // wakes the dispatch thread
    ASSERT_TRUE(eventually([&] { return engine->copy().size() == 3; }));
    EXPECT_EQ(engine->tickets(), (std::vector<uint64_t>{41, 42, 43}));
}

// A market entry that waited in the queue when the target went is as old as its arrival, not as its move onto the
// stack: replayed past the stack's time limit it is dropped, not opened a minute late.
TEST_F(source_intake, AQueuedMarketEntryMovedOntoTheStackKeepsItsAge) {
    auto s = mt4("7303");
    ASSERT_TRUE(s->start_thread());
    facade->placing = 1;  // orders could still be placed, but no target is ready for the dispatch
    push(s, mt4_trade(90, 0, 51));
    facade->placing = 0;
    test_clock::advance(60000);
    push(s, mt4_trade(90, 2, 52));  // a pending order: no age limit
    ASSERT_EQ(s->stacked_count(), 2u);
    facade->placing = -1;
    facade->ready = true;
    s->end_boarding(true);  // wakes the dispatch thread
    expect_only_pending_routed(s, 51, 52);
}

// A market entry left in the queue by a stop (the EA went) waits for the next start, which may come a minute or an
// hour later: it goes onto the stack with its arrival time, and the stack's replay drops it as too old instead of
// opening at market that late; a pending order behind it is still placed.
TEST_F(source_intake, AMarketEntryAStopLeftInTheQueueIsJudgedByItsAgeAtTheNextStart) {
    auto s = mt4("7304");
    facade->ready = true;
    push(s, mt4_trade(90, 0, 61));
    push(s, mt4_trade(90, 2, 62));  // a pending order: no age limit
    ASSERT_EQ(s->queued_messages(), 2u);
    s->stop_thread();
    EXPECT_EQ(s->queued_messages(), 0u);
    EXPECT_EQ(s->stacked_count(), 2u);
    test_clock::advance(60000);
    ASSERT_TRUE(s->start_thread());
    expect_only_pending_routed(s, 61, 62);
}

// The EA reports its positions while the dispatch thread routes an earlier trade, and opens a position right after:
// the report speaks of what the source held before that opening, so it is handled before it, whether the opening
// waits in the queue or on the stack (no order could be placed). Handled after it, the report found the new
// position's symbol flat and dropped the position from the book. What the report knew of is still judged by it: a
// stale book entry it shows flat goes, the position routed before it stays.
TEST_F(source_intake, APositionReportIsHandledBeforeTheTradesThatArrivedAfterIt) {
    const struct {
        const char* what;
        int placing;  // as test_facade::placing
    } cases[] = {{"queued", -1}, {"stacked", 0}};
    int account = 7700;
    for (const auto& c : cases) {
        facade->ready = true;
        facade->placing = c.placing;
        auto s = mt4(std::to_string(++account));
        s->book().update("USDJPY", 9, true, 0.1, 0, 0);
        routing_hold run;
        engine->inside = run.hold(true);
        const size_t routed_before = engine->copy().size();
        ASSERT_TRUE(s->start_thread());
        push(s, R"({"msgt":4,"trans":90,"ot":0,"tck":1,"sbl":"GBPUSD","lots":1.0,"price":1.3})");
        ASSERT_TRUE(eventually([&] { return run.entered.load() == 1; })) << c.what;
        push(s, R"({"msgt":3,"sync":"GBPUSD=1"})");
        push(s, mt4_trade(90, 0, 2));
        run.release();
        ASSERT_TRUE(eventually([&] {
            std::vector<routing::position_book::entry> stale;
            s->book().get("USDJPY", stale);
            return engine->copy().size() == routed_before + 2 && stale.empty() && !s->has_sync_command();
        })) << c.what;
        s->stop_thread();
        engine->inside = nullptr;
        for (const char* symbol : {"GBPUSD", "EURUSD"}) {
            std::vector<routing::position_book::entry> held;
            s->book().get(symbol, held);
            EXPECT_EQ(held.size(), 1u) << c.what << " " << symbol;
        }
        s->logger()->close_log();
        const std::string log = slurp(s->path_instance_log().str());
        EXPECT_NE(log.find("USDJPY: MetaTrader reports FLAT, the book still held 1 position(s)"), std::string::npos)
            << c.what;
        EXPECT_EQ(log.find("EURUSD: MetaTrader reports FLAT"), std::string::npos) << c.what << "\n" << log;
    }
    EXPECT_EQ(engine->tickets(), (std::vector<uint64_t>{1, 2, 1, 2}));
}

// A report or a stop (the EA left) that interrupts the stack's replay does not let the change of a market entry the
// replay dropped as too old through when the replay goes on after it, in the same turn's thread or the next start's:
// the change is dropped with its entry.
TEST_F(source_intake, AReplayStoppedByAReportOrAStopStillDropsTheChangesOfItsExpiredEntries) {
    const struct {
        const char* what;
        const char* account;
        bool stop;
    } cases[] = {{"report", "7801", false}, {"stop", "7802", true}};
    for (const auto& c : cases) {
        facade->ready = false;
        facade->placing = 0;
        auto s = mt4(c.account);
        push(s, mt4_trade(90, 0, 21));
        test_clock::advance(46000);
        push(s, mt4_trade(90, 2, 22));
        push(s, mt4_trade(91, 0, 21, ",\"sl\":1.0"));
        ASSERT_EQ(s->stacked_count(), 3u) << c.what;
        const size_t routed_before = engine->copy().size();
        routing_hold run;
        engine->inside = run.hold();
        ASSERT_TRUE(s->start_thread());
        facade->ready = true;
        ASSERT_TRUE(eventually([&] { return run.entered.load() == 1; })) << c.what;
        if (c.stop) {
            auto stopping = std::async(std::launch::async, [&] { s->stop_thread(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            run.release();
            stopping.get();
            EXPECT_EQ(s->stacked_count(), 1u) << c.what << ": the change waits for the next start";
            engine->inside = nullptr;
            ASSERT_TRUE(s->start_thread());
        } else {
            push(s, R"({"msgt":3,"sync":""})");
            run.release();
        }
        ASSERT_TRUE(eventually([&] { return s->stacked_count() == 0 && !s->has_sync_command(); })) << c.what;
        s->stop_thread();
        engine->inside = nullptr;
        const auto tickets = engine->tickets();
        EXPECT_EQ(std::vector<uint64_t>(tickets.begin() + static_cast<long>(routed_before), tickets.end()),
                  (std::vector<uint64_t>{22}))
            << c.what;
        s->logger()->close_log();
        EXPECT_NE(slurp(s->path_instance_log().str())
                      .find("ticket=21 trans=91 reason=entry expired - close/change would open a reverse position"),
                  std::string::npos)
            << c.what;
    }
}

TEST_F(source_intake, TheGateRefusesWithItsReasonsAndMagicNumbersReadWhole) {
    auto s = mt4("7401");
    auto mt5 = recording(mt_row("Intake Broker", "7402", 5));
    for (const auto& src : {s, mt5}) src->negative_magic(qv_mfc_str("3000000000"));
    const std::string deal = R"({"msgt":4,"trans":6,"det":0,"dt":0,"tck":46,"deal":46,"sbl":"EURUSD","lots":0.1)";
    struct row {
        const char* what;
        std::shared_ptr<zorb_metatrader> source;
        std::string json;
        const char* line;
    };
    const row rows[] = {
        {"other trans", s, mt4_trade(93, 0, 41), nullptr},
        {"no ticket", s, mt4_trade(90, 0, 0), "Missing ticket"},
        {"no symbol", s, R"({"msgt":4,"trans":90,"ot":0,"tck":42,"lots":0.1})", "Missing symbol <>"},
        {"no size", s, R"({"msgt":4,"trans":90,"ot":0,"tck":43,"sbl":"EURUSD","lots":0.0})", "Zero lotsize"},
        {"magic above 2^31", mt5, deal + R"(,"mgc":3000000000})", "Magic #3000000000 blocked"},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(r.source->dispatch_mt_message(message(r.json))) << r.what;
        if (!r.line) continue;
        r.source->logger()->close_log();
        EXPECT_NE(slurp(r.source->path_instance_log().str()).find(r.line), std::string::npos) << r.what;
    }
    EXPECT_TRUE(engine->copy().empty());
    std::vector<routing::ignored_row> notes;
    routing::ignored_all(notes);
    std::vector<std::pair<int64_t, int>> ours;
    for (const auto& n : notes)
        if (n.source_id == s->mtinstance_hash_signed() || n.source_id == mt5->mtinstance_hash_signed())
            ours.emplace_back(n.ticket, n.reason);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::pair<int64_t, int>>{{42, 11}, {43, 11}, {46, 9}}));
    // A magic number on the block list does not filter MetaTrader 4 messages; another passes on MetaTrader 5.
    EXPECT_TRUE(s->dispatch_mt_message(message(mt4_trade(90, 0, 45, ",\"mgc\":3000000000"))));
    EXPECT_TRUE(mt5->dispatch_mt_message(message(deal + R"(,"mgc":7})")));
    EXPECT_EQ(engine->copy().size(), 2u);
}

// The EA leaves while the first of twenty closes waiting in the queue or on the stack is routed: that one is
// routed, the other nineteen stay where they waited, and the next start routes them in their order (taken and
// thrown away, their copies stayed open).
TEST_F(source_intake, AStopWithTwentyQueuedRoutesAtMostOneAndTheNextStartTheRest) {
    const struct {
        const char* what;
        bool stacked;
    } cases[] = {{"queued", false}, {"stacked", true}};
    int account = 7500;
    for (const auto& c : cases) {
        facade->ready = !c.stacked;
        auto s = mt4(std::to_string(++account));
        std::vector<uint64_t> sent;
        for (uint64_t i = 0; i < 20; ++i) {
            push(s, mt4_trade(92, 0, 100 + i));
            sent.push_back(100 + i);
        }
        EXPECT_EQ(c.stacked ? s->stacked_count() : s->queued_messages(), 20u) << c.what;
        const size_t routed_before = engine->copy().size();
        routing_hold run;
        engine->inside = run.hold();
        ASSERT_TRUE(s->start_thread());
        facade->ready = true;
        ASSERT_TRUE(eventually([&] { return run.entered.load() == 1; })) << c.what;
        auto stopping = std::async(std::launch::async, [&] { s->stop_thread(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run.release();
        stopping.get();
        EXPECT_EQ(engine->copy().size(), routed_before + 1) << c.what;
        // On the stack, whatever queue they waited in: the next start may come long after.
        EXPECT_EQ(s->stacked_count(), 19u) << c.what;
        EXPECT_EQ(s->queued_messages(), 0u) << c.what;

        engine->inside = nullptr;
        ASSERT_TRUE(s->start_thread());
        ASSERT_TRUE(eventually([&] { return engine->copy().size() == routed_before + 20; })) << c.what;
        s->stop_thread();
        const auto tickets = engine->tickets();
        EXPECT_EQ(std::vector<uint64_t>(tickets.begin() + static_cast<long>(routed_before), tickets.end()), sent)
            << c.what;
        EXPECT_EQ(s->stacked_count() + s->queued_messages(), 0u) << c.what;
    }
}

// The operator removes a symbol's mapping row while copies placed through it are still held at the TWS: the cancel
// or close of such a copy still reaches the routing run (which sends it in what the copy was placed with), while a
// new opening of the symbol is refused at the gate as before.
TEST_F(source_intake, AWithdrawalOfABookedCopyPassesTheGateAfterItsMappingRowIsRemoved) {
    ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
    ASSERT_TRUE(mapping::db().open((dir / "mappings.db").string()));
    const int64_t set = mapping::db().set_create("majors", "", 0);
    ASSERT_GT(set, 0);
    const int64_t mapping_row = vlx_test::save_eurusd_to_cash(set).id;
    ASSERT_GT(mapping_row, 0);

    auto t = std::make_shared<zorbex_target>();
    t->target_id = 3;
    t->kind = zorbex_target::ib_login;
    t->master_account = gtstring<char>("U3");
    t->label = gtstring<char>("L3");
    t->enabled = true;
    ASSERT_TRUE(config->doc->db->save_target(t));
    ASSERT_EQ(state->load_targets(), 1);

    struct withdrawal {
        const char* what;
        int version;
        uint64_t key;  // what the copy is booked under: the ticket, or the position
        std::string json;
    };
    const withdrawal cases[] = {
        {"MetaTrader 4 close", 4, 8101, mt4_trade(92, 0, 8101)},
        {"hedging cancel", 54, 8102,
         R"({"msgt":4,"trans":2,"ot":2,"tck":8102,"sbl":"EURUSD","lots":0.1,"price":1.1})"},
        {"netting close", 5, 8103,
         R"({"msgt":4,"trans":6,"det":1,"dt":1,"pot":-1,"tck":9103,"deal":9103,"pid":8103,"sbl":"EURUSD","lots":0.1})"},
    };
    std::vector<std::shared_ptr<zorb_metatrader>> sources;
    int64_t uid = 0;
    for (const auto& c : cases) {
        auto s = recording(mt_row("Intake Broker", std::to_string(7600 + c.version), c.version));
        sources.push_back(s);
        zorbex_route r;
        r.source_uid = s->mtinstance_hash_signed();
        r.target_id = 3;
        r.mapping_set_id = set;
        r.enabled = true;
        ASSERT_TRUE(config->doc->db->save_route(r));
        // The copy, filled at the TWS, booked under the source's raw hash.
        routing::order_row row;
        row.uid = ++uid;
        row.target_id = 3;
        row.src_type = 5;
        row.source_id = static_cast<int64_t>(s->mtinstance_hash());
        row.ticket = row.posid = static_cast<int64_t>(c.key);
        row.role = "entry";
        row.symbol = "EURUSD";
        row.conid = 12087792;  // the contract the row sends EURUSD to
        row.action = "BUY";
        row.otype = "MKT";
        row.osize = 10000;
        row.account = "U3";
        row.status = "PendingSubmit";
        ASSERT_TRUE(routing::registry().record_sent(row));
        routing::fill_report f;
        f.target_id = 3;
        f.exec_id = "intake-e" + std::to_string(uid);
        f.uid = uid;
        f.shares = 10000;
        f.price = 1.1;
        ASSERT_EQ(routing::registry().on_fill(f), routing::report_outcome::booked);
    }
    ASSERT_EQ(state->load_routes(), 3);
    ASSERT_TRUE(mapping::db().mapping_delete(mapping_row));

    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(sources[i]->dispatch_mt_message(message(cases[i].json))) << cases[i].what;
        const auto handed = engine->copy();
        ASSERT_EQ(handed.size(), i + 1) << cases[i].what;
        EXPECT_EQ(routing::position_key(handed.back()), cases[i].key) << cases[i].what;
    }
    // An opening of the symbol, and a withdrawal of an order never copied, are refused as unmapped.
    EXPECT_FALSE(sources[0]->dispatch_mt_message(message(mt4_trade(90, 0, 8104))));
    EXPECT_FALSE(sources[0]->dispatch_mt_message(message(mt4_trade(92, 0, 8105))));
    EXPECT_EQ(engine->copy().size(), std::size(cases));
    std::vector<routing::ignored_row> notes;
    routing::ignored_all(notes);
    std::vector<int64_t> unmapped;
    for (const auto& n : notes)
        if (n.reason == 10 && std::any_of(sources.begin(), sources.end(), [&](const auto& s) {
                return n.source_id == s->mtinstance_hash_signed();
            }))
            unmapped.push_back(n.ticket);
    std::sort(unmapped.begin(), unmapped.end());
    EXPECT_EQ(unmapped, (std::vector<int64_t>{8104, 8105}));
    mapping::db().close();
    routing::registry().close();
}

}  // namespace
