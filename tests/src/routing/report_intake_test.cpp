// The intakes of what the targets report, end to end below the facade: real orders.db and a real orders database of
// the source in a temporary folder, a target manager with a MetaTrader backend and a simulated target for the uid
// floor and the positions, and recorders in place of the order trail, the trading views and the live feed.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "LibIBKR/ib_copier_core/ext_target.h"
#include "LibIBKR/ib_copier_core/target_manager.h"
#include "LibIBKR/ib_copier_core/target_records.h"
#include "src/core/evlog.h"
#include "src/globals/qv_global_order_statistics.h"
#include "src/routing/intake/mtorder_intake.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/intake/order_status.h"
#include "src/routing/records/rejected.h"
#include "src/routing/run/run_neighbours.h"
#include "src/routing/views/exec_view.h"
#include "src/routing/views/pending_view.h"
#include "tests/src/routing/mtorder_fixture.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using routing::order_row;
using vlx_test::copy_row;
using vlx_test::text;

constexpr int64_t top_bit_source_id = static_cast<int64_t>(0x8000000000000123ULL);
constexpr int64_t lo = int64_t{7} << 32;
constexpr int64_t hi = lo + 0xFFFFFFFFLL;

// A MetaTrader target whose executor reports the positions it is given.
class mt_backend : public zorbex::ext_backend {
public:
    void bind(int, zorbex::ext_sink*) override {}
    zorbex::target_state state() const override { return zorbex::target_state::synced; }
    void connect() override {}
    void disconnect() override {}
    int place(long long, const zorbex::order_request&) override { return 0; }
    int modify(long long, const zorbex::order_request&) override { return 0; }
    int cancel(long long) override { return 0; }
    int flatten_all() override { return -1; }
    std::vector<zorbex::position_row> positions() const override {
        std::lock_guard<std::mutex> g(m);
        return rows;
    }
    std::vector<zorbex::acct_value> account_values() const override { return {}; }
    std::vector<zorbex::order_event> open_orders() const override { return {}; }
    std::vector<std::string> accounts() const override { return {"DU0001"}; }
    double net_liquidation() const override { return 0; }

    mutable std::mutex m;
    std::vector<zorbex::position_row> rows;
};

// The source as the intakes see it: its orders database, log name, execution log and closed positions.
struct intake_source : vlx_test::test_source {
    text log_name() const override { return text("MT5_Broker_5012345"); }
    bool log_execution(std::shared_ptr<qv_zorb_execution> e, const text& replaces) override {
        execution_log.push_back(e);
        corrected.push_back(replaces.str());
        return true;
    }
    void addPosidClosed(uint64_t posid) override { closed.push_back(posid); }
    std::vector<std::shared_ptr<qv_zorb_execution>> execution_log;
    std::vector<std::string> corrected;  // per line of the log: the execution id it corrects, or empty
    std::vector<uint64_t> closed;
};

struct intake_globals : vlx_test::recording_globals {
    std::shared_ptr<qv_type_to_type<long long, int>> order_status_table() override { return table; }
    std::shared_ptr<qv_global_order_statistics> order_statistics() override { return stats; }
    std::shared_ptr<qv_type_to_type<long long, int>> table =
        std::make_shared<qv_type_to_type<long long, int>>(gtstring<char>("qv_type_to_type"), true);
    std::shared_ptr<qv_global_order_statistics> stats = std::make_shared<qv_global_order_statistics>(nullptr);
};

class ReportIntake : public vlx_test::app_fixture {
protected:
    void SetUp() override {
        app_fixture::SetUp();
        routing::intake::set_clock(nullptr);
        ASSERT_TRUE(routing::registry().open(file("orders.db")));
        ASSERT_EQ(routing::registry().uid_block_reserve(100, lo, hi), lo + 101);
        routing::registry().set_held_limits(2000, 60000);
        ASSERT_TRUE(routing::rejected_open(file("rejected.db")));
        source->hash = static_cast<uint64_t>(source_id);
        source->db = std::make_shared<zorbex_mt_database>(nullptr, text(tmp.str()), 1000);
        ASSERT_TRUE(source->db->initialize_db(text("MT5_orders")));
        globals->sources[std::to_string(static_cast<uint64_t>(source_id))] = source;
        core::trading::pending_clear();
        core::trading::exec_clear();
        evlog::set_writer([this](evlog::kind k, const evlog::ctx& c, const char* func, const std::string& t) {
            std::lock_guard<std::mutex> g(m);
            trail.push_back(std::string(evlog::name(k)) + "|" + c.source + "|" + std::to_string(c.target) + "|" +
                            std::to_string(c.ticket) + "|" + std::to_string(c.uid) + "|" + func + "|" + t);
        });
        tm.set_uid_block(
            lo + 1, lo + 101, [](long long) { return 0LL; }, lo, hi);
        zorbex::target_cfg sim;
        sim.id = 1;
        sim.simulated = true;
        tm.add_target(sim);
        tm.add_ext_target(2, backend);
        // Wired as the session wires the run, but for the intakes' targets and global state, and a hand-back
        // that the test runs itself.
        routing::run_neighbours wiring;
        wiring.manager = &tm;
        wiring.older_globals = globals;
        wiring.post_report = [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> g(m);
            posted.push_back(std::move(fn));
        };
        routing::install_run_neighbours(std::move(wiring));
    }
    void TearDown() override {
        source->stack.reset();  // filed orders hold the source
        routing::remove_run_neighbours();
        routing::intake::set_clock(nullptr);
        evlog::set_writer(nullptr);
        core::trading::pending_clear();
        core::trading::exec_clear();
        routing::rejected_close();
        routing::registry().close();
        app_fixture::TearDown();
    }

    // Runs what the registry handed back, as the core thread does.
    int run_posted() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> g(m);
            now.swap(posted);
        }
        for (auto& fn : now) fn();
        return static_cast<int>(now.size());
    }
    // How often the main log holds part (target lines without a log of their own go there).
    int logged(const std::string& part) {
        const std::string all = main_text();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }
    int trail_lines(const std::string& part) {
        std::lock_guard<std::mutex> g(m);
        int n = 0;
        for (const auto& l : trail) n += l.find(part) != std::string::npos;
        return n;
    }
    long long source_executions() {
        source->db->flush_writes();
        return vlx_test::raw_db(source->db->get_path().str()).integer("SELECT COUNT(*) FROM executions");
    }
    long long booked_fills() {
        routing::registry().flush();
        return vlx_test::raw_db(file("orders.db")).integer("SELECT COUNT(*) FROM fills");
    }

    zorbex::order_event status(int target, int64_t uid, const std::string& text, double filled = 0) {
        zorbex::order_event e;
        e.target_id = target;
        e.uid = uid;
        e.status = text;
        e.filled = filled;
        e.remaining = 10 - filled;
        e.order_id = 31;
        e.perm_id = 9001;
        e.account = "DU0001";
        e.origin.source_id = source_id;
        e.origin.ticket = 100;
        e.origin.position_id = 100;
        e.origin.role = "entry";
        e.origin.custom = R"({"k":1})";
        return e;
    }
    zorbex::execution_event fill(int target, int64_t uid, const std::string& exec, double shares = 10,
                                 bool replayed = false, const std::string& side = "BOT") {
        zorbex::execution_event e;
        e.target_id = target;
        e.uid = uid;
        e.exec_id = exec;
        e.order_id = 31;
        e.account = "DU0001";
        e.symbol = "ES";
        e.side = side;
        e.shares = shares;
        e.price = 5001.25;
        e.time = "20260101 10:00:00";
        e.from_request = replayed;
        e.origin.source_id = source_id;
        e.origin.ticket = 100;
        e.origin.position_id = 100;
        e.origin.role = "entry";
        e.origin.custom = R"({"k":"3"})";
        return e;
    }
    void book(int64_t uid, int target = 1, int64_t source = 0) {
        ASSERT_TRUE(routing::registry().record_sent(copy_row(uid, target, source ? source : source_id, 100)));
    }

    int64_t source_id = top_bit_source_id;
    std::mutex m;
    std::deque<std::function<void()>> posted;
    std::vector<std::string> trail;
    std::shared_ptr<intake_source> source = std::make_shared<intake_source>();
    std::shared_ptr<intake_globals> globals = std::make_shared<intake_globals>();
    std::shared_ptr<mt_backend> backend = std::make_shared<mt_backend>();
    zorbex::target_manager tm;
};

TEST_F(ReportIntake, StatusReportsReachTheTableTheRegistryTheRefusalRecordAndTheView) {
    // Uid 0: the trail line alone.
    EXPECT_FALSE(mt_ib_order::on_core_order_status(status(1, 0, "Submitted")));
    EXPECT_EQ(trail_lines("WIRE_IN||1|0|0|on_core_order_status|status=Submitted filled=0 remaining=10"), 1);
    EXPECT_EQ(view.events(10), 0);

    struct row {
        const char* text;
        int code;
        bool clears_refusal;
    };
    const row cases[] = {
        {"Filled", 9, false},        {"Inactive", 4, false},    {"Cancelled", 10, false},
        {"ApiCancelled", 10, false}, {"filled", 0, false},      {"PendingSubmit", 5, true},
        {"ApiPending", 5, true},     {"PreSubmitted", 7, true}, {"Submitted", 8, true},
    };
    int64_t uid = lo + 1;
    for (const auto& c : cases) {
        book(uid);
        routing::rejected_row refusal;
        refusal.target_id = 1;
        refusal.uid = uid;
        refusal.code = 201;
        routing::reject_note(refusal);
        EXPECT_FALSE(mt_ib_order::on_core_order_status(status(1, uid, c.text)));
        EXPECT_EQ(globals->table->get(uid, -1), c.code) << c.text;
        order_row r;
        ASSERT_TRUE(routing::registry().find_uid(uid, r));
        EXPECT_EQ(r.status, c.text) << "booked as the broker's text";
        bool refused = false;
        for (const auto& x : routing::rejected_all()) refused |= x.uid == uid;
        EXPECT_EQ(refused, !c.clears_refusal) << c.text;
        ++uid;
    }
    EXPECT_EQ(view.events(10), 9);
    // Only the four working statuses keep a row.
    EXPECT_EQ(core::trading::pending_rows(-1, true).size(), 4u);

    // The attribution line is written once per uid; the view row and the event follow every report.
    mt_ib_order::on_core_order_status(status(1, lo + 1, "Filled", 10));
    EXPECT_EQ(view.events(10), 10);
    const std::string line = "order " + std::to_string(lo + 1) +
                             " attributed via the order database: target=1 "
                             "ticket=100 role=entry status=Filled";
    EXPECT_EQ(logged(line), 1);
    EXPECT_TRUE(order_status::is_filled(lo + 1));
    EXPECT_TRUE(order_status::is_dead(0));
    EXPECT_FALSE(order_status::is_cancelled(0));
}

TEST_F(ReportIntake, CategoryOfTheOrderReference) {
    const std::pair<const char*, int> cases[] = {
        {R"({"k":5})", 5}, {R"({"k":"3"})", 3}, {R"({"k": 7})", 7},        {R"({"c":1})", 0},
        {"", 0},           {R"("k")", 0},       {R"({"x":1,"k":12})", 12}, {R"({"k":"x"})", 0},
    };
    for (const auto& [t, k] : cases) EXPECT_EQ(order_ref_category(t), k) << t;
}

TEST_F(ReportIntake, AFillLiveThenReplayedIsBookedOnceInBothDatabasesWithOneViewRow) {
    book(lo + 5);
    backend->rows = {};
    source->stack->price_diffs().mt_price(100, 5000.5);  // the source's own record for the position
    EXPECT_TRUE(mt_ib_order::on_core_execution(fill(1, lo + 5, "0001.01")));
    EXPECT_TRUE(mt_ib_order::on_core_execution(fill(1, lo + 5, "0001.01", 10, true)));
    EXPECT_EQ(booked_fills(), 1);
    EXPECT_EQ(source_executions(), 1);
    const auto rows = core::trading::exec_rows(-1, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(view.events(8), 1);
    EXPECT_EQ(view.events(9), 1);
    EXPECT_EQ(trail_lines("FILL|MT5_Broker_5012345|1|100|" + std::to_string(lo + 5) +
                          "|on_core_execution|BOT ES 10@5001.25000 acct=DU0001 exec=0001.01 role=entry"),
              1);
    const auto& r = rows.front();
    EXPECT_EQ(r.ticket, "100");
    EXPECT_EQ(r.category, mt_ib_order::order_category(3).str());
    EXPECT_EQ(r.srcsymbol, "ES");
    EXPECT_DOUBLE_EQ(r.mtprice_value, 5000.5);
    EXPECT_EQ(r.source, "-");
    EXPECT_EQ(source->execution_log.size(), 1u);
    // A fill of a source whose raw hash has the top bit set reached that source, not "SOURCE GONE".
    EXPECT_EQ(trail_lines("SOURCE GONE"), 0);
}

// TWS corrects an execution under the next version of its id: the correction's shares stand for the execution, in
// the source's orders database, its execution log and the executions view as in the registry. An older version
// reported after it changes nothing.
TEST_F(ReportIntake, ACorrectedExecutionReplacesItsRecordAtTheSource) {
    book(lo + 6);
    const auto tws = [&](const std::string& exec, double shares) {
        auto e = fill(1, lo + 6, exec, shares);
        e.versioned_id = true;
        return e;
    };
    EXPECT_TRUE(mt_ib_order::on_core_execution(tws("0001.01.01", 4)));
    EXPECT_TRUE(mt_ib_order::on_core_execution(tws("0001.01.02", 3)));
    EXPECT_TRUE(mt_ib_order::on_core_execution(tws("0001.01.01", 4)));
    order_row r;
    ASSERT_TRUE(routing::registry().find_uid(lo + 6, r));
    EXPECT_DOUBLE_EQ(r.filled, 3);
    EXPECT_EQ(source_executions(), 1);
    vlx_test::raw_db at_source(source->db->get_path().str());
    EXPECT_EQ(at_source.integer("SELECT SUM(shares) FROM executions"), 3);
    EXPECT_EQ(at_source.integer("SELECT COUNT(*) FROM executions WHERE execid='0001.01.02'"), 1);
    const auto rows = core::trading::exec_rows(-1, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().size_value, 3);
    ASSERT_EQ(source->execution_log.size(), 2u);
    EXPECT_EQ(source->execution_log.back()->shares, 3);
    EXPECT_EQ(source->corrected, (std::vector<std::string>{"", "0001.01.01"}));
}

TEST_F(ReportIntake, AnOrderFiledInItsSourcesStackTakesTheOlderBranch) {
    auto facade = std::make_shared<vlx_test::recording_facade>();
    mtorder_links::set_facade(facade);
    const int64_t uid = lo + 500;  // beyond the reserved block: not held for a booking
    const auto filed = [&](int64_t u, int category) {
        auto o = std::make_shared<mt_ib_order>(source);
        o->uid = u;
        o->target_index = 1;
        o->ticket = 100;
        o->position_id = 100;
        o->category = category;
        o->remaining = 10;
        source->stack->add_order(o);
        return o;
    };
    auto stop = filed(uid, mt_ib_order::cat_stop);
    auto target = filed(uid + 1, mt_ib_order::cat_target);
    auto entry = filed(uid + 2, mt_ib_order::cat_entry);

    // Filled: the stop is done, its target half is cancelled, and the stop leaves the stack.
    EXPECT_TRUE(mt_ib_order::on_core_order_status(status(1, uid, "Filled", 10)));
    EXPECT_EQ(stop->remaining, 0);
    EXPECT_EQ(stop->status, mt_ib_order::st_filled);
    EXPECT_EQ(facade->cancels, std::vector<long long>{uid + 1});
    EXPECT_EQ(source->stack->uid2order(uid), nullptr);
    EXPECT_EQ(source->stack->uid2order(uid + 1), target);

    // Invalid: the broker's why-held text becomes the order's last error before it leaves the stack.
    auto invalid = status(1, uid + 2, "Invalid");
    invalid.why_held = "margin";
    EXPECT_TRUE(mt_ib_order::on_core_order_status(invalid));
    EXPECT_EQ(entry->last_error().str(), "margin");
    EXPECT_EQ(source->stack->uid2order(uid + 2), nullptr);
    mtorder_links::set_facade(nullptr);
}

TEST_F(ReportIntake, ReportsBeforeTheSendIsBookedRunOnceWhenItIs) {
    const int64_t uid = lo + 9;
    EXPECT_FALSE(mt_ib_order::on_core_order_status(status(1, uid, "Filled", 10)));
    EXPECT_FALSE(mt_ib_order::on_core_execution(fill(1, uid, "0002.01")));
    EXPECT_EQ(globals->table->get(uid, -1), -1) << "the intake stops while the registry holds the report";
    EXPECT_EQ(run_posted(), 0);
    book(uid);
    EXPECT_EQ(run_posted(), 2);
    EXPECT_EQ(globals->table->get(uid, -1), 9);
    EXPECT_EQ(booked_fills(), 1);
    EXPECT_EQ(source_executions(), 1);
    EXPECT_EQ(core::trading::exec_rows(-1, true).size(), 1u);
    EXPECT_EQ(trail_lines("FILL|MT5_Broker_5012345"), 1);
    EXPECT_EQ(view.events(8), 1);
    EXPECT_EQ(view.events(9), 1);
    EXPECT_EQ(view.events(10), 1);
    // The same fill once more is known.
    EXPECT_TRUE(mt_ib_order::on_core_execution(fill(1, uid, "0002.01")));
    EXPECT_EQ(source_executions(), 1);
}

// A status pushed out of the held reports comes back expired and runs again once the order is booked, before the
// later status held for it: the later one still stands (a cancelled stop is no live protection).
TEST_F(ReportIntake, AStatusPushedOutOfTheHeldOnesNeverUndoesALaterOne) {
    routing::registry().set_held_limits(1, 60000);
    const int64_t uid = lo + 12;
    EXPECT_FALSE(mt_ib_order::on_core_order_status(status(1, uid, "Submitted")));
    EXPECT_FALSE(mt_ib_order::on_core_order_status(status(1, uid, "Cancelled")));  // pushes the first out
    ASSERT_TRUE(routing::registry().record_sent(copy_row(uid, 1, source_id, 100, "stoploss", "SELL")));
    EXPECT_EQ(run_posted(), 2);
    order_row r;
    ASSERT_TRUE(routing::registry().find_uid(uid, r));
    EXPECT_EQ(r.status, "Cancelled");
    EXPECT_EQ(globals->table->get(uid, -1), 10);
    const uint64_t ticket = 100;
    std::vector<uint8_t> legs;
    routing::registry().live_legs(1, std::span<const uint64_t>(&ticket, 1), legs);
    EXPECT_EQ(legs, std::vector<uint8_t>{0});
}

// TWS refuses an order at once: its error names an order id that no row holds until the status that follows books
// it. The error waits in the registry and becomes the copy's refusal record and trail line once a row takes the id,
// whether the copy's row was booked before the status came or only after it.
TEST_F(ReportIntake, ABrokerRefusalBeforeTheOrderIdIsBookedIsRecordedOnceARowTakesIt) {
    const auto error = [](int32_t order_id) {
        return routing::error_report{1, order_id, 201, "Order rejected - reason:margin"};
    };
    const auto refused = [](int64_t uid) {
        int n = 0;
        for (const auto& r : routing::rejected_all())
            if (r.uid == uid && r.target_id == 1 && r.code == 201 && r.message == "Order rejected - reason:margin" &&
                r.ticket == 100 && r.role == "entry" && r.symbol == "ES")
                ++n;
        return n;
    };
    const auto trail_line = [](int64_t uid) {
        return "ERROR||1|100|" + std::to_string(uid) +
               "|reject_note|REFUSED by the broker - code 201: Order rejected - reason:margin";
    };
    order_row row;

    // The copy's row is booked, its order id is not yet: held until the Inactive status names the id.
    const int64_t booked_first = lo + 60;
    book(booked_first);
    EXPECT_EQ(routing::registry().on_order_error(error(41), row), routing::report_outcome::kept);
    EXPECT_EQ(refused(booked_first), 0);
    auto inactive = status(1, booked_first, "Inactive");
    inactive.order_id = 41;
    EXPECT_FALSE(mt_ib_order::on_core_order_status(inactive));
    EXPECT_EQ(run_posted(), 1);
    EXPECT_EQ(refused(booked_first), 1);
    EXPECT_EQ(trail_lines(trail_line(booked_first)), 1);
    // From now on the id is booked: a second error is the refusal's second hit at once, nothing is held.
    EXPECT_EQ(routing::registry().on_order_error(error(41), row), routing::report_outcome::booked);
    EXPECT_EQ(row.uid, booked_first);

    // The status comes before the send booked the row: it is held too, and both run once the row is booked.
    const int64_t booked_late = lo + 61;
    EXPECT_EQ(routing::registry().on_order_error(error(42), row), routing::report_outcome::kept);
    inactive = status(1, booked_late, "Inactive");
    inactive.order_id = 42;
    EXPECT_FALSE(mt_ib_order::on_core_order_status(inactive));
    EXPECT_EQ(run_posted(), 0);
    book(booked_late);
    EXPECT_EQ(run_posted(), 1) << "the status";
    EXPECT_EQ(run_posted(), 1) << "the error, once the status booked the order id";
    EXPECT_EQ(refused(booked_late), 1);
    EXPECT_EQ(trail_lines(trail_line(booked_late)), 1);
    ASSERT_TRUE(routing::registry().find_uid(booked_late, row));
    EXPECT_EQ(row.status, "Inactive");

    // The same order id at another target is another order: its error stays held.
    auto other = error(43);
    other.target_id = 3;
    EXPECT_EQ(routing::registry().on_order_error(other, row), routing::report_outcome::kept);
    auto taken = status(1, lo + 62, "Inactive");
    taken.order_id = 43;
    book(lo + 62);
    mt_ib_order::on_core_order_status(taken);
    EXPECT_EQ(run_posted(), 0);

    // No row takes the id in time: the error is handed back as one of no copy, never a refusal.
    routing::registry().set_held_limits(2000, 50);
    EXPECT_EQ(routing::registry().on_order_error(error(44), row), routing::report_outcome::kept);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    routing::registry().expire_held_reports();
    EXPECT_EQ(run_posted(), 2) << "the errors of order ids 43 (target 3) and 44";
    EXPECT_EQ(logged("IB error [t1 id44 code201] belongs to no order in this copier's book"), 1);
    EXPECT_EQ(logged("IB error [t3 id43 code201] belongs to no order in this copier's book"), 1);
    EXPECT_EQ(logged("an error of target 1 (code 201) about order id 44 came before a row held that id"), 1);
    EXPECT_EQ(routing::rejected_count(), 2);
    EXPECT_EQ(trail_lines("|reject_note|"), 2);

    // Without a hand-back nothing can wait: the caller logs the error as one of no copy at once.
    routing::registry().set_report_handback(nullptr);
    EXPECT_EQ(routing::registry().on_order_error(error(45), row), routing::report_outcome::unknown);
    EXPECT_EQ(routing::registry().on_order_error(error(0), row), routing::report_outcome::unknown);
}

TEST_F(ReportIntake, UnattributableFillsAreReportedLiveOnlyAndAfterTheirExpiry) {
    routing::registry().set_held_limits(2000, 50);
    // Inside the block, never booked: held, then reported once it expires.
    EXPECT_FALSE(mt_ib_order::on_core_execution(fill(1, lo + 40, "0003.01")));
    EXPECT_EQ(trail_lines("FILL NOT ATTRIBUTABLE"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    routing::registry().expire_held_reports();
    EXPECT_EQ(run_posted(), 1);
    EXPECT_EQ(trail_lines("ERROR||1|100|" + std::to_string(lo + 40) +
                          "|on_core_execution|FILL NOT ATTRIBUTABLE - BOT ES 10@5001.25000"),
              1);
    EXPECT_EQ(logged("[FILL UNATTRIBUTED] uid=" + std::to_string(lo + 40) + " target=1 BOT ES 10@5001.25000"), 1);
    // Above the ceiling: at once.
    EXPECT_FALSE(mt_ib_order::on_core_execution(fill(1, lo + 500, "0003.02")));
    EXPECT_EQ(logged("[FILL UNATTRIBUTED] uid=" + std::to_string(lo + 500)), 1);
    // Replayed: the trail line only.
    EXPECT_FALSE(mt_ib_order::on_core_execution(fill(1, lo + 501, "0003.03", 10, true)));
    EXPECT_EQ(trail_lines("FILL||1|100|" + std::to_string(lo + 501) +
                          "|on_core_execution|FILL replayed on connect, order no longer in memory"),
              1);
    EXPECT_EQ(logged("[FILL UNATTRIBUTED] uid=" + std::to_string(lo + 501)), 0);
    EXPECT_EQ(source_executions(), 0);
    EXPECT_EQ(view.events(9), 0);
}

TEST_F(ReportIntake, SideTextsOwnClosingOrdersAndGoneSources) {
    const std::pair<const char*, bool> sides[] = {{" bot", true}, {"BOT\n", true}, {"BUY", false}, {"SLD", false}};
    int64_t uid = lo + 10;
    for (const auto& [side, buy] : sides) {
        book(uid);
        ASSERT_TRUE(mt_ib_order::on_core_execution(fill(1, uid, "side" + std::to_string(uid), 1, false, side)));
        const auto rows = core::trading::exec_rows(-1, true);  // the newest row first
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().buy, buy) << side;
        ++uid;
    }
    // A closing order the copier placed by itself: one trail line, no record.
    routing::order_row own = copy_row(lo + 20, 1, 0, 0, "exit", "SELL");
    own.src_type = 0;
    ASSERT_TRUE(routing::registry().record_sent(own));
    EXPECT_TRUE(mt_ib_order::on_core_execution(fill(1, lo + 20, "own.1", 10, false, "SLD")));
    EXPECT_EQ(trail_lines("(closed by this copier, no source order)"), 1);
    // A source no longer known.
    book(lo + 21, 1, 4242);
    EXPECT_TRUE(mt_ib_order::on_core_execution(fill(1, lo + 21, "gone.1")));
    EXPECT_EQ(trail_lines("role=entry (order book, SOURCE GONE)"), 1);
    EXPECT_EQ(core::trading::exec_rows(-1, true).size(), 4u);
    EXPECT_EQ(source_executions(), 4);
}

TEST_F(ReportIntake, AFillThatLeavesTheTargetFlatClosesThePositionAtTheSource) {
    book(lo + 30, 2);
    zorbex::position_row flat;
    flat.account = "DU0001";
    flat.con_id = 495512557;
    flat.position = 0;
    backend->rows = {flat};
    ASSERT_TRUE(mt_ib_order::on_core_execution(fill(2, lo + 30, "flat.1")));
    EXPECT_EQ(source->closed, std::vector<uint64_t>{100});
    flat.position = 3;
    backend->rows = {flat};
    book(lo + 31, 2);
    ASSERT_TRUE(mt_ib_order::on_core_execution(fill(2, lo + 31, "flat.2")));
    EXPECT_EQ(source->closed.size(), 1u);
    EXPECT_DOUBLE_EQ(source->execution_log.back()->position_after, 3);
}

TEST_F(ReportIntake, ReportedUidsSeedTheAllocatorOnlyWhereTheyCannotExhaustIt) {
    const long long next = tm.peek_uid();
    // A MetaTrader executor names a uid near the top of the range: not a floor, one line.
    mt_ib_order::on_core_order_status(status(2, hi - 3, "Submitted"));
    mt_ib_order::on_core_order_status(status(2, hi - 2, "Submitted"));
    EXPECT_EQ(tm.peek_uid(), next);
    EXPECT_EQ(logged("the MetaTrader target reports uid " + std::to_string(hi - 3)), 1);
    EXPECT_EQ(logged("the MetaTrader target reports uid"), 1);
    // Inside the block it is one.
    book(lo + 60, 2);
    mt_ib_order::on_core_order_status(status(2, lo + 60, "Submitted"));
    EXPECT_GT(tm.peek_uid(), lo + 60);
    // An IB (here simulated) target's uid above the block end is seeded.
    mt_ib_order::on_core_order_status(status(1, lo + 5000, "Submitted"));
    EXPECT_GT(tm.peek_uid(), lo + 5000);
}

TEST_F(ReportIntake, AnotherTargetsReportChangesNothing) {
    book(lo + 70, 1);
    EXPECT_FALSE(mt_ib_order::on_core_order_status(status(2, lo + 70, "Filled", 10)));
    EXPECT_FALSE(mt_ib_order::on_core_execution(fill(2, lo + 70, "foreign.1")));
    EXPECT_EQ(globals->table->get(lo + 70, -1), -1);
    order_row r;
    ASSERT_TRUE(routing::registry().find_uid(lo + 70, r));
    EXPECT_DOUBLE_EQ(r.filled, 0);
    EXPECT_EQ(source_executions(), 0);
    EXPECT_EQ(view.events(8) + view.events(9) + view.events(10), 0);
    EXPECT_TRUE(core::trading::pending_rows(-1, true).empty());
    EXPECT_TRUE(core::trading::exec_rows(-1, true).empty());
    // The owner's working status shows the row; another target's final status does not remove it.
    mt_ib_order::on_core_order_status(status(1, lo + 70, "Submitted"));
    mt_ib_order::on_core_order_status(status(2, lo + 70, "Cancelled"));
    const auto rows = core::trading::pending_rows(-1, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().status, "Submitted");
}

TEST_F(ReportIntake, SettledOrdersLeaveTheStatusTableAfterADay) {
    int64_t now = 1000;
    routing::intake::set_clock([&] { return now; });
    book(lo + 80);
    book(lo + 81);
    mt_ib_order::on_core_order_status(status(1, lo + 80, "Filled", 10));
    mt_ib_order::on_core_order_status(status(1, lo + 81, "Submitted"));
    now += routing::intake::settled_keep_ms;
    mt_ib_order::on_core_order_status(status(1, lo + 81, "Submitted"));
    EXPECT_EQ(globals->table->get(lo + 80, -1), -1);
    EXPECT_EQ(globals->table->get(lo + 81, -1), 8) << "a working order stays";
    EXPECT_EQ(logged("1 order(s) settled over a day ago left the order-status table"), 1);
    // Its attribution mark went with it: a late report is attributed (and logged) again.
    mt_ib_order::on_core_order_status(status(1, lo + 80, "Filled", 10));
    EXPECT_EQ(logged("order " + std::to_string(lo + 80) + " attributed via the order database"), 2);
}

}  // namespace

namespace {

TEST_F(ReportIntake, ARowTheRegistrySettlesAsNotAtTheBrokerLeavesThePendingTable) {
    book(lo + 90);
    mt_ib_order::on_core_order_status(status(1, lo + 90, "Submitted"));
    ASSERT_EQ(core::trading::pending_rows(-1, true).size(), 1u);
    ASSERT_TRUE(routing::registry().settle_not_at_broker(lo + 90));
    EXPECT_TRUE(core::trading::pending_rows(-1, true).empty()) << "no status will ever come for it";
}

}  // namespace
