// The position check after sync against a real config.zorbdb (target, connector), a real mappings.db, the real order
// registry and the target's account snapshot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "liball/std/log_qv.h"
#include "src/contracts/target_snapshot.h"
#include "src/routing/links/ib_source_links.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/position_check/position_check.h"
#include "src/routing/run/run_neighbours.h"
#include "tests/src/globals/globals_fixture.h"
#include "tests/src/routing/routing_fixture.h"
#include "tests/src/routing/test_source.h"

namespace routing {
namespace {

constexpr int64_t k_eur = 12087792;

// Each test connects the source to target 1, sets what the source reports and what the copier or
// broker holds, runs reconcile_positions_on_synced() and then counts lines in the source's own
// log.
class PositionCheckAfterSync : public vlx_test::globals_fixture {
protected:
    void SetUp() override {
        globals_fixture::SetUp();
        // The check remembers which pairs it has compared and stays silent about them. Without
        // rearming, a pair compared in an earlier test could write nothing here.
        reconcile_positions_rearm();
        ASSERT_TRUE(routing::registry().open((dir / "orders.db").string()));
        auto t = stored_target(1, zorbex_target::ib_login, "U1");
        t->enabled = true;
        ASSERT_TRUE(db().save_target(t));
        ASSERT_EQ(g->load_targets(), 1);
        run_neighbours wiring;
        wiring.order_gate = [](int) { return true; };
        wiring.state = g.get();
        install_run_neighbours(std::move(wiring));
        source->log = std::make_shared<qv_log>(gtstring<char>((dir / "source.log").string()), false, 0, 0x20, 6);
        set = mapping::db().set_create("to IB", "", 0);
        mapping::contract_row c;
        c.conid = k_eur;
        c.symbol = "EUR";
        c.sec_type = "CASH";
        c.currency = "USD";
        const int64_t eur = mapping::db().contract_save(c);
        c.conid = k_eur + 1;
        c.symbol = "GBP";
        const int64_t gbp = mapping::db().contract_save(c);
        // Kind 0 refers to a stored contract and kind 1 to a stored basket. The reference is the
        // uid the mapping database returned on saving, not the conid.
        map_row("EURUSD", 0, eur);
        mapping::basket_row b;
        b.name = "pair";
        for (int64_t uid : {eur, gbp}) {
            mapping::basket_row::leg l;
            l.contract_uid = uid;
            b.legs.push_back(l);
        }
        map_row("BASKET", 1, mapping::db().basket_save(b));
        set_position_check_sources([this] { return std::vector<std::shared_ptr<routed_source>>{source}; });
    }
    // The position sources and the wiring hold pointers into this fixture, so they are taken out
    // before the base class tears down. The snapshot of target 1 is cleared too, or a position set
    // by broker_holds() would carry over into the next test.
    void TearDown() override {
        set_position_check_sources(nullptr);
        remove_run_neighbours();
        qvsnap::clear(1);
        routing::registry().close();
        globals_fixture::TearDown();
    }
    void map_row(const char* symbol, int kind, int64_t ref) {
        mapping::mapping_row r;
        r.set_id = set;
        r.symbol = symbol;
        r.target_kind = kind;
        r.target_ref = ref;
        ASSERT_NE(mapping::db().mapping_save(r), 0) << mapping::db().last_error();
    }
    // The route is stored under the signed form of the source's hash, the same id add_source()
    // gets, and counts only once load_routes() has read it.
    void connect(bool enabled = true) {
        add_source(source->mtinstance_hash_signed());
        stored_route(source->mtinstance_hash_signed(), 1, set, enabled);
        ASSERT_GE(g->load_routes(), 1);
    }
    // The order must be recorded as sent before its fill arrives, because a fill is booked against
    // the row with its uid. The row's contract is set to k_eur so that the shares count for the
    // contract the check looks at.
    void own_fills(double shares) {
        auto row = vlx_test::copy_row(int64_t{9} << 32 | 1, 1, static_cast<int64_t>(source->raw_hash), 7);
        row.conid = k_eur;
        ASSERT_TRUE(routing::registry().record_sent(row));
        fill_report f;
        f.target_id = 1;
        f.exec_id = "e1";
        f.uid = row.uid;
        f.shares = shares;
        f.price = 1.1;
        ASSERT_EQ(routing::registry().on_fill(f), report_outcome::booked);
    }
    void broker_holds(double position) {
        qvsnap::position_row p;
        p.account = "U1";
        p.contract_id = k_eur;
        p.position = position;
        qvsnap::of(1).set_positions({p});
    }
    // The tests log more after reading, so the log has to accept lines again once close_log() was
    // called.
    std::string source_log() {
        source->log->close_log();
        std::ifstream in(dir / "source.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The whole file is read each time, so counts add up over all passes of a test and are not per
    // pass.
    int count(const std::string& part) {
        const std::string all = source_log();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

    int64_t set = 0;
    std::shared_ptr<testing::test_source> source = std::make_shared<testing::test_source>();
};

TEST_F(PositionCheckAfterSync, ASourcePositionTheCopierNoLongerHoldsIsReportedOnce) {
    connect();
    // No report yet: nothing, and the pair is compared once one comes.
    reconcile_positions_on_synced();
    EXPECT_EQ(count("[POSCHECK]"), 0);
    // The blanks and lower case in " eurusd " must still find the EURUSD mapping. The basket and
    // the unmapped symbol are left out, which is why one position is reported as compared and not
    // three.
    source->book().set_reported_net({{" eurusd ", 0.5}, {"BASKET", 1.0}, {"UNMAPPED", 2.0}});
    reconcile_positions_on_synced();
    EXPECT_EQ(count("copy_gone (conid 12087792): EURUSD: the source holds 0.50 lot(s), and this copier holds NOTHING "
                    "at this target (own fills 0, the account is flat on this contract)"),
              1);
    EXPECT_EQ(count("source=fp-Src A: 1 reported position(s) compared against the broker, 1 finding(s)"), 1);
    // A second pass with nothing changed writes nothing; a cleared book (the source registered again) compares again.
    reconcile_positions_on_synced();
    // Still two lines from the pass before: one finding and one summary.
    EXPECT_EQ(count("[POSCHECK]"), 2);
    source->book().clear();
    source->book().set_reported_net({{"EURUSD", 0.5}});
    own_fills(100);
    reconcile_positions_on_synced();
    EXPECT_EQ(count("ledger_stale (conid 12087792): EURUSD: our own fills say 100, the account holds nothing"), 1);
}

TEST_F(PositionCheckAfterSync, TheBrokersPositionSettlesItAndADisabledConnectorIsNotChecked) {
    connect();
    source->book().set_reported_net({{"EURUSD", 0.5}});
    broker_holds(100);
    reconcile_positions_on_synced();
    EXPECT_EQ(count("1 reported position(s) compared against the broker, 0 finding(s)"), 1);
    EXPECT_EQ(count("copy_gone"), 0);

    // Rearmed first, so that the silence below comes from the disabled connector and not from the
    // pair having been compared already.
    reconcile_positions_rearm();
    stored_route(source->mtinstance_hash_signed(), 1, set, false);
    ASSERT_GE(g->load_routes(), 1);
    reconcile_positions_on_synced();
    EXPECT_EQ(count("[POSCHECK]"), 1);
}

TEST_F(PositionCheckAfterSync, AnIbkrSourceIsAskedForItsNetByItsRawHash) {
    // The IBKR sources key their logins by the raw hash, which here has its top bit set.
    source->kind = routed_source::ibkr;
    ASSERT_GE(source->raw_hash, uint64_t{1} << 63);
    // The lookup answers only for the raw hash cast to a signed number, negative here because of
    // the top bit. Asked with another id it returns false and the summary of one compared position
    // would be missing.
    set_ib_source_net_lookup([this](long long id, std::map<long, double>& out) {
        out.clear();
        if (id != static_cast<long long>(source->raw_hash)) return false;
        out[k_eur] = 100;
        return true;
    });
    connect();
    broker_holds(100);
    reconcile_positions_on_synced();
    // The lookup captures this test object, so it must not outlive the test.
    set_ib_source_net_lookup(nullptr);
    EXPECT_EQ(count("source=fp-Src A: 1 reported position(s) compared against the broker, 0 finding(s)"), 1);
}

}  // namespace
}  // namespace routing
