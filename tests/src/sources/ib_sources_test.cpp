// The IBKR source set against a simulated TWS: observers connected for switched-on sources, a source on a target's
// endpoint refused and switched off, switched-off sources removed; the connection states logged once per outage
// with the recovery line; the TWS client's lines in the source's own log.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <spdlog/logger.h>

#include "LibIBKR/simtws/sim_tws.h"
#include "liball/std/date_time_qv.h"
#include "liball/std/log_qv.h"
#include "recording_source.h"
#include "src/routing/conn_noise.h"
#include "src/routing/links/ib_source_links.h"
#include "src/sources/ib_source_book.h"
#include "src/sources/ib_source_checks.h"
#include "src/sources/ib_source_fills.h"
#include "src/sources/ib_source_intake.h"
#include "src/sources/ib_sources.h"
#include "src/sources/source_log_sink.h"
#include "tests/support/eventually.h"
#include "tests/support/manual_order.h"
#include "tests/support/temp_dir.h"

using namespace routing;
using namespace std::chrono_literals;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct LoggedSource : ib_source_ref {
    LoggedSource(uint64_t id, std::string name, const std::filesystem::path& file, int port)
        : id_(id),
          name_(std::move(name)),
          file_(file),
          port_(port),
          log_(std::make_shared<qv_log>(gtstring<char>(file.string()), false, 0, 0x14, 4)) {}
    uint64_t id_;
    std::string name_;
    std::filesystem::path file_;
    int port_;
    std::string host_ = "127.0.0.1";
    bool on = true;
    int saved = 0;
    std::shared_ptr<qv_log> log_;

    uint64_t id() const override { return id_; }
    std::string display_name() const override { return name_; }
    bool active() const override { return on; }
    std::string ib_account() const override { return master; }
    std::shared_ptr<qv_log> logger() const override { return log_; }
    std::string log_name() const override { return name_; }
    std::string ib_host() const override { return host_; }
    int ib_port() const override { return port_; }
    int ib_client_id() const override { return 0; }
    void deactivate_and_save() override {
        on = false;
        ++saved;
    }
    std::string master;
    std::vector<mt_event> events;
    int drains = 0;
    std::map<std::string, double> squared_nets;
    std::set<int> squared_targets;
    int square_off_own_positions(const std::map<std::string, double>& nets, const std::set<int>& targets, bool,
                                 const char*) override {
        squared_nets = nets;
        squared_targets = targets;
        return static_cast<int>(nets.size());
    }
    void routing_run_event(const mt_event& e) override { events.push_back(e); }
    void routing_drain() override { ++drains; }
    // Closing flushes what the log buffered; the next line opens it again.
    std::string text() const {
        log_->close_log();
        return slurp(file_);
    }
};

class IbSources : public ::testing::Test {
protected:
    IbSources() {
        std::string err;
        EXPECT_TRUE(tws.start(err)) << err;
        ib_source_site site;
        site.find = [this](int64_t id) -> std::shared_ptr<ib_source_ref> {
            for (auto& s : list)
                if (static_cast<int64_t>(s->id()) == id) return s;
            return nullptr;
        };
        site.ibkr_sources = [this] { return std::vector<std::shared_ptr<ib_source_ref>>(list.begin(), list.end()); };
        site.target_endpoints = [this] { return targets; };
        site.notify_sources = [this](const ib_source_ref& s) { notified.push_back(s.id()); };
        site.target_accounts = [this] { return target_accts; };
        site.synced_targets = [this] { return synced_targets; };
        site.live_copies = [this](int64_t) { return copies; };
        site.held_nets = [this](int64_t) { return held; };
        site.wall_ms = [this] { return wall; };
        set_ib_source_site(site);
    }
    ~IbSources() override {
        ib_sources_stop();
        set_ib_source_site({});
        book_reset_all();
    }
    // Source n is "src<n>"; its id is fresh for every test, since the states and links it leaves are
    // process-wide.
    std::shared_ptr<LoggedSource> add(int n, int port) {
        const std::string name = "src" + std::to_string(n);
        list.push_back(std::make_shared<LoggedSource>(id(n), name, dir / (name + ".log"), port));
        return list.back();
    }
    long long id(int n) const { return run_ * 1000 + n; }
    static inline int runs_ = 0;
    const int run_ = ++runs_;

    vlx_test::temp_dir dir;
    simtws::SimTws tws;
    std::vector<std::shared_ptr<LoggedSource>> list;
    std::vector<target_endpoint> targets;
    std::vector<uint64_t> notified;
    std::vector<target_account_list> target_accts;
    std::vector<int> synced_targets;
    std::vector<live_copy> copies;
    std::vector<held_net> held;
    int64_t wall = qv_date_time::ms_1970(nullptr, false);

    // Syncs the one source and polls until it is synced or refused.
    void sync_and_settle(const std::shared_ptr<LoggedSource>& src) {
        const int before = count_of(src->text(), "connected and observing");
        ib_sources_sync();
        ASSERT_TRUE(vlx_test::eventually(
            [&] {
                ib_sources_poll();
                return !src->on || count_of(src->text(), "connected and observing") > before;
            },
            30s));
    }
};

TEST_F(IbSources, SwitchedOnSourcesAreWatchedAndOneOnATargetsEndpointIsRefused) {
    auto watched = add(11, tws.port());
    auto clash = add(12, tws.port() + 1);
    targets = {{3, "localhost", tws.port()}, {4, "127.0.0.1", tws.port() + 1}, {5, "127.0.0.1", tws.port() + 1}};
    ib_sources_sync();
    ib_sources_sync();  // a held connection is left alone
    EXPECT_EQ(sources().source_ids(), std::vector<long long>{id(11)});
    EXPECT_FALSE(clash->on);
    EXPECT_EQ(clash->saved, 1);
    EXPECT_NE(clash->text().find("src12: REFUSED - its endpoint is also 127.0.0.1:" + std::to_string(tws.port() + 1) +
                                 " (target 4)"),
              std::string::npos)
        << clash->text();
    EXPECT_NE(
        watched->text().find("connecting as an OBSERVER to 127.0.0.1:" + std::to_string(tws.port()) + " clientId=0"),
        std::string::npos);

    // The connection may reach its synced state between a poll and the look at it: the poll after that one is
    // what reports it (the log line and the notice).
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            ib_sources_poll();
            return ib_source_connected(id(11)) && !notified.empty();
        },
        30s));
    EXPECT_NE(watched->text().find("src11: synced"), std::string::npos);
    EXPECT_EQ(notified, std::vector<uint64_t>{static_cast<uint64_t>(id(11))});
    // The TWS client's own lines went into the source's log under the connection's label.
    EXPECT_NE(watched->text().find("ibsrc_src11@ibkr"), std::string::npos);

    watched->on = false;
    ib_sources_sync();
    EXPECT_TRUE(sources().source_ids().empty());
    EXPECT_FALSE(ib_source_connected(id(11)));
    ib_sources_set_log_level(nullptr);
}

TEST_F(IbSources, AnOutageIsLoggedOnceAndItsEndWithTheRefusedAttempts) {
    auto src = add(21, tws.port());
    const std::string key = "s" + std::to_string(id(21));
    book_mark_emitted(id(21), 900);
    ASSERT_TRUE(book_mkt_first(id(21), 901));
    for (auto s : {zorbex::source_state::connecting, zorbex::source_state::reconnecting,
                   zorbex::source_state::connecting, zorbex::source_state::reconnecting})
        on_source_state(id(21), s);
    EXPECT_EQ(count_of(src->text(), "src21: connecting"), 1);
    EXPECT_EQ(count_of(src->text(), "src21: reconnecting"), 0);
    EXPECT_FALSE(book_is_emitted(id(21), 900));  // the book went with the connection
    EXPECT_FALSE(book_mkt_first(id(21), 901));   // the market mark did not

    const int64_t began = wall - 125000;
    for (int i = 0; i < 3; ++i) link_noise().refused(key, began);
    on_source_state(id(21), zorbex::source_state::synced);
    EXPECT_NE(src->text().find("src21: TWS connected again after 2 min 05 s (3 refused attempts)"), std::string::npos)
        << src->text();
    on_source_state(id(21), zorbex::source_state::reconnecting);
    EXPECT_EQ(count_of(src->text(), "src21: reconnecting"), 1);
    EXPECT_EQ(notified,
              (std::vector<uint64_t>(2, static_cast<uint64_t>(id(21)))));  // became synced, stopped being synced

    on_source_state(id(99), zorbex::source_state::error);  // not in the registry: the main log, no live event
    EXPECT_EQ(notified.size(), 2u);
}

// After a drop, the reconnect's snapshot may be queued before the core thread polls again: that poll hands over the
// records first and the state "connecting" after them. What the snapshot reported stays: the working set Maintain
// compares against, and the marks a child reported later needs to go out attached.
TEST_F(IbSources, TheSnapshotPolledBeforeTheConnectingStateIsKeptAndMaintainWithdrawsNothing) {
    auto src = add(71, tws.port());
    reported_working_note(id(71), 9, true);  // left by an earlier connection of this id
    book_mark_emitted(id(71), 9);
    sync_and_settle(src);
    EXPECT_TRUE(reported_working(id(71)).empty());  // a connection starts from an empty set
    EXPECT_FALSE(book_is_emitted(id(71), 9));

    const auto working = [&](int64_t perm, int32_t order_id, int32_t parent) {
        auto o = ib_source_test::order(perm, order_id, "LMT", 100, parent);
        o.source_id = id(71);
        return o;
    };
    on_source_state(id(71), zorbex::source_state::reconnecting);  // the poll that saw the drop
    on_source_order(working(5, 3, 0), false);                     // one poll: the snapshot, then the state
    on_source_state(id(71), zorbex::source_state::connecting);
    on_source_state(id(71), zorbex::source_state::synced);
    EXPECT_EQ(reported_working(id(71)), std::vector<int64_t>{5});

    src->events.clear();
    copies = {{101, 1, 5, "entry", "AAPL"}, {102, 2, 5, "entry", "AAPL"}};
    ibkr_source_reconcile(id(71), 0);
    EXPECT_TRUE(src->events.empty());  // no withdrawal of a copy of the still-working order
    EXPECT_NE(src->text().find("source reports 1 working order(s), this copier held 2, withdrew 0"), std::string::npos)
        << src->text();

    on_source_order(working(6, 4, 3), false);  // a stop attached to it later goes out attached, not held
    ASSERT_EQ(src->events.size(), 1u);
    EXPECT_EQ(src->events[0].ticket, 6u);
    EXPECT_EQ(src->events[0].parent_ticket, 5u);

    // Switched off and on again (its login may be another one now): the new connection starts empty.
    src->on = false;
    ib_sources_sync();
    src->on = true;
    sync_and_settle(src);
    EXPECT_TRUE(reported_working(id(71)).empty());
    EXPECT_FALSE(book_is_emitted(id(71), 5));
}

// The connection turns synced with its open-order snapshot still queued for the next poll: until that poll hands the
// records over, the working set is not the login's, and Maintain withdraws nothing on it.
TEST_F(IbSources, MaintainWaitsForTheSnapshotQueuedBeforeTheConnectionTurnedSynced) {
    simtws::SimConfig config;
    config.master_client_id = 0;  // the source's client 0 sees the orders typed into TWS
    simtws::SimTws login(config);
    std::string err;
    ASSERT_TRUE(login.start(err)) << err;
    const long long perm = vlx_test::type_limit_order(login);
    ASSERT_GT(perm, 0);

    auto src = add(91, login.port());
    copies = {{101, 1, perm, "entry", "SPY"}, {102, 2, perm, "entry", "SPY"}};
    ib_sources_sync();
    ASSERT_TRUE(vlx_test::eventually([&] { return sources().state(id(91)) == zorbex::source_state::synced; }, 30s));
    EXPECT_EQ(ibkr_source_reconcile(id(91), 0), -1);
    EXPECT_TRUE(src->events.empty());  // no withdrawal of a copy of the still-working order

    // The poll hands the snapshot over, then the synced notice: Maintain judges from the whole set.
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            ib_sources_poll();
            return count_of(src->text(), "connected and observing") > 0;
        },
        30s));
    EXPECT_EQ(reported_working(id(91)), std::vector<int64_t>{perm});
    src->events.clear();
    EXPECT_EQ(ibkr_source_reconcile(id(91), 0), 0);
    EXPECT_TRUE(src->events.empty());
    EXPECT_NE(src->text().find("source reports 1 working order(s), this copier held 2, withdrew 0"), std::string::npos)
        << src->text();
    ib_sources_stop();
}

TEST(SourceLogSink, TwsClientLinesReachTheSourcesLogWhileItLives) {
    vlx_test::temp_dir dir;
    auto log = std::make_shared<qv_log>(gtstring<char>((dir / "s.log").string()), false, 0, 0x14, 3);
    auto logger = make_source_connection_logger("acct7", log);
    EXPECT_EQ(logger->name(), "ibsrc_acct7");
    logger->error("socket closed by peer");
    logger->debug("a detail the log's level keeps out");
    log.reset();
    logger->error("after the log went");  // dropped, nothing touched
    const std::string text = slurp(dir / "s.log");
    EXPECT_NE(text.find("ibsrc_acct7@ibkr"), std::string::npos) << text;
    EXPECT_NE(text.find("socket closed by peer"), std::string::npos);
    EXPECT_EQ(text.find("a detail"), std::string::npos);
    EXPECT_EQ(text.find("after the log went"), std::string::npos);
}

TEST_F(IbSources, ALoginThatAlsoManagesATargetsAccountIsRefusedAlsoWhenTheTargetComesLater) {
    auto src = add(31, tws.port());
    target_accts = {{3, {"du1234567"}}};  // exact texts: not the same account
    sync_and_settle(src);
    EXPECT_TRUE(src->on);
    EXPECT_NE(src->text().find("src31: NO master account configured"), std::string::npos);
    EXPECT_NE(src->text().find("src31: connected and observing (the app sees it as LIVE). accounts: DU1234567"),
              std::string::npos);

    target_accts = {{2, {}}, {3, {"DU1234567"}}};  // target 3 connected after the source synced
    ib_sources_poll();
    EXPECT_TRUE(src->on);  // the guard runs when a target syncs
    synced_targets = {3};
    ib_sources_poll();
    EXPECT_FALSE(src->on);
    EXPECT_EQ(src->saved, 1);
    EXPECT_TRUE(sources().source_ids().empty());
    EXPECT_NE(src->text().find("src31: REFUSED and DISCONNECTED - account DU1234567 is managed by this source AND by "
                               "target 3."),
              std::string::npos);

    // Switched on again by the operator: the guard runs at sync.
    src->on = true;
    sync_and_settle(src);
    EXPECT_FALSE(src->on);
    EXPECT_EQ(src->saved, 2);
}

// The open-order snapshot comes while the connection is still coming up, long before the guard on sync: nothing
// of a login that also manages a target's account is copied, in that account or in its others.
TEST_F(IbSources, ALoginThatAlsoManagesATargetsAccountCopiesNothingBeforeItsSync) {
    tws.set_accounts({"U1", "U2"});
    tws.set_withhold_next_valid_id(true);  // the connection stays short of synced
    auto site = ib_site();
    site.managed_accounts = [](int64_t id) { return sources().managed_accounts(id); };
    set_ib_source_site(site);
    target_accts = {{2, {}}, {3, {"U2"}}};
    auto src = add(81, tws.port());
    ib_sources_sync();
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            ib_sources_poll();
            return sources().managed_accounts(id(81)).size() == 2;
        },
        30s));
    ASSERT_FALSE(ib_source_connected(id(81)));
    int64_t perm = 500;
    for (const char* account : {"U2", "U1"}) {
        auto o = ib_source_test::order(perm, static_cast<int32_t>(perm), "LMT", 100);
        o.source_id = id(81);
        o.account = account;
        on_source_order(o, false);
        zorbex::source_fill f;
        f.source_id = id(81);
        f.exec_id = "e" + std::to_string(perm);
        f.perm_id = perm + 1;
        f.account = account;
        f.con_id = 265598;
        f.symbol = "AAPL";
        f.side = "BOT";
        f.shares = 10;
        f.price = 100;
        on_source_fill(f);
        perm += 2;
    }
    EXPECT_TRUE(src->events.empty());

    target_accts = {{3, {"u2"}}};  // exact texts: not the same account
    auto o = ib_source_test::order(600, 60, "LMT", 100);
    o.source_id = id(81);
    o.account = "U1";
    on_source_order(o, false);
    EXPECT_EQ(src->events.size(), 1u);
}

TEST_F(IbSources, TheMasterAccountIsVerifiedTrimmedAndInUpperCase) {
    auto good = add(41, tws.port());
    good->master = " du1234567";
    sync_and_settle(good);
    EXPECT_TRUE(good->on);
    EXPECT_NE(good->text().find("master account ' du1234567' verified (login reports DU1234567)"), std::string::npos);
    ib_sources_stop();

    auto bad = add(42, tws.port());
    bad->master = "U999";
    good->on = false;
    sync_and_settle(bad);
    EXPECT_FALSE(bad->on);
    EXPECT_EQ(bad->saved, 1);
    EXPECT_TRUE(sources().source_ids().empty());
    EXPECT_NE(bad->text().find("src42 MASTER ACCOUNT MISMATCH: configured 'U999', but 127.0.0.1:" +
                               std::to_string(tws.port()) + " reports [DU1234567]"),
              std::string::npos);
}

TEST_F(IbSources, AnUnreachableTwsIsReportedOnceThenEvery15Minutes) {
    auto src = add(51, tws.port());
    const auto error = [this](int code) {
        return zorbex::source_error{this->id(51), -1, code, "Couldn't connect to TWS."};
    };
    on_source_error(error(502));
    wall += 60000;
    on_source_error(error(502));
    wall += 839999;  // 14:59.999 after the first report
    on_source_error(error(502));
    EXPECT_EQ(count_of(src->text(), "TWS not reachable (IB code 502)"), 1);
    EXPECT_EQ(src->text().find("connection LOST"), std::string::npos);  // never up: a warning
    wall += 1;
    on_source_error(error(502));
    EXPECT_NE(src->text().find("src51: TWS still not reachable (for 15 min 00 s, 4 attempts)"), std::string::npos)
        << src->text();
    on_source_error(error(2104));  // a notice
    on_source_error(error(200));
    EXPECT_NE(src->text().find("src51: code=200 id=-1 Couldn't connect to TWS."), std::string::npos);
    on_source_error(zorbex::source_error{id(777), 5, 201, "refused"});  // not in the registry
    EXPECT_EQ(count_of(src->text(), "refused"), 0);

    // Once it was up, the first refusal of a new outage is an error that says the connection was lost.
    on_source_state(id(51), zorbex::source_state::synced);
    on_source_error(error(502));
    EXPECT_NE(src->text().find("src51: connection LOST, TWS not reachable"), std::string::npos);
}

TEST_F(IbSources, MaintainWithdrawsCopiesOfGoneOrdersAndSquaresOffOnlyFlatPositions) {
    auto src = add(61, tws.port());
    EXPECT_EQ(ibkr_source_reconcile(id(61), 0), -1);  // not synced: its lists are not complete
    EXPECT_NE(src->text().find("Maintain Source Positions skipped"), std::string::npos);
    std::map<long, double> net{{1, 1}};
    EXPECT_FALSE(ib_source_net_by_conid(id(61), net));
    EXPECT_TRUE(net.empty());

    sync_and_settle(src);
    reported_working_note(id(61), 700, true);
    copies = {{101, 1, 700, "entry", "AAPL"}, {102, 1, 800, "entry", "MSFT"}, {103, 2, 800, "entry", "MSFT"}};
    held = {{1, 265598, "aapl", 5}, {2, 272093, "MSFT", 7}};
    EXPECT_EQ(ibkr_source_reconcile(id(61), 7), 0);  // the source holds nothing: nothing held, nothing in the map
    ASSERT_EQ(src->events.size(), 2u);               // one withdrawal per copy of the gone order
    for (const auto& e : src->events) {
        EXPECT_EQ(e.kind, event_kind::cancel_pending);
        EXPECT_EQ(e.ticket, 800u);
        EXPECT_EQ(e.symbol, "MSFT");
    }
    EXPECT_EQ(src->drains, 1);
    EXPECT_NE(src->text().find("source reports 1 working order(s), this copier held 3, withdrew 2"), std::string::npos);
    EXPECT_EQ(src->squared_targets, std::set<int>{7});
    EXPECT_TRUE(src->squared_nets.empty());
    ibkr_source_reconcile(id(61), -1);
    EXPECT_EQ(src->squared_targets, std::set<int>{0});
    EXPECT_TRUE(ib_source_net_by_conid(id(61), net));  // synced: the (empty) positions of the login
}

// Orders of every account of a login are copied, but the positions request names one account: a contract held in
// another one must not look flat to Maintain or to the net the routing reads.
TEST_F(IbSources, MaintainClosesNothingWhileThePositionsLeaveOutAnAccountOfTheLogin) {
    tws.set_accounts({"U1", "U2"});
    const tws::Contract spy = vlx_test::spy_contract();
    tws::Order bought;
    bought.action = "BUY";
    bought.orderType = "MKT";
    bought.totalQuantity = tws::DecimalFunctions::doubleToDecimal(7);
    bought.account = "U2";
    ASSERT_NE(tws.enter_manual_order(spy, bought), 0);
    ASSERT_TRUE(vlx_test::eventually(
        [&] {
            for (const auto& p : tws.positions())
                if (p.account == "U2" && p.contract.conId == 756733 && p.position == 7) return true;
            return false;
        },
        10s));

    auto src = add(63, tws.port());
    sync_and_settle(src);
    ASSERT_EQ(sources().managed_accounts(id(63)).size(), 2u);
    held = {{1, 756733, "SPY", 7}};
    EXPECT_EQ(ibkr_source_reconcile(id(63), 0), 0);
    EXPECT_TRUE(src->squared_targets.empty());  // the square-off never ran
    EXPECT_NE(src->text().find("Maintain Source Positions squared off NOTHING"), std::string::npos);
    EXPECT_NE(src->text().find("leave out U2"), std::string::npos);
    std::map<long, double> net;
    EXPECT_FALSE(ib_source_net_by_conid(id(63), net));
}

}  // namespace
