// The installation id and the uid blocks kept in orders.db.
#include "src/routing/install.h"
#include "src/routing/registry/order_registry.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using routing::order_registry;
using vlx_test::raw_db;

// A registry reserves uids in blocks and keeps the last reserved uid as a ceiling in the meta
// table, so a later block starts above it and above the recorded orders. The tests reserve through
// an open registry while changing the same database by a second connection, then compare the
// returned block end with the stored ceiling. The second test checks that the installation id in
// that database lasts as long as its fingerprint.
class UidBlocks : public vlx_test::app_fixture {
protected:
    std::string db_path() const { return file("orders.db"); }
    // The flush puts the row into the database before the caller goes on, so the next reservation
    // can see it.
    void book(order_registry& reg, int64_t uid) {
        routing::order_row r;
        r.uid = uid;
        r.target_id = 1;
        r.role = "entry";
        reg.record_sent(r);
        reg.flush();
    }
};

TEST_F(UidBlocks, BlocksFollowTheCeilingAndNeverOverlapARecordedUid) {
    const int64_t lo = int64_t{5} << 32, hi = lo + 0xFFFFFFFFLL;
    order_registry reg;
    EXPECT_EQ(reg.uid_block_reserve(10000, lo, hi), 0);  // not open
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_EQ(reg.uid_ceiling(), 0);
    // The result is the last uid of the block: in a fresh database counting starts at lo + 1, and
    // 10000 more give lo + 10001.
    EXPECT_EQ(reg.uid_block_reserve(10000, lo, hi), lo + 10001);
    EXPECT_EQ(reg.uid_ceiling(), lo + 10001);
    book(reg, lo + 38);
    // The recorded uid lo + 38 lies below the ceiling lo + 10001, so the ceiling decides and the
    // block ends 10000 higher.
    EXPECT_EQ(reg.uid_block_reserve(10000, lo, hi), lo + 20001);

    struct uid_case {
        const char* what;
        int64_t stored_ceiling;  // -1: none in meta
        int64_t recorded_uid;    // 0: none
        int64_t n, lo, hi;
        int64_t expected;
    };
    // With the ceiling lost, the highest recorded uid takes over: lo + 3520, plus 1, plus 100. A
    // block may end at hi itself, so hi - 100 still fits 100 uids while hi - 50 does not.
    const uid_case cases[] = {
        {"ceiling lost, uids recorded up to lo+3520", -1, lo + 3520, 100, lo, hi, lo + 3521 + 100},
        {"a ceiling of another range is ignored", 999, 0, 100, lo, hi, lo + 1 + 100},
        {"no range: the larger of ceiling and highest uid", 500, 0, 100, 0, 0, 500 + 100},
        {"no range, empty table, no ceiling", -1, 0, 100, 0, 0, 1 + 100},
        {"n = 0 reserves nothing", -1, 0, 0, lo, hi, 0},
        {"a block beyond hi reserves nothing", hi - 50, 0, 100, lo, hi, 0},
        {"a block that ends exactly at hi is taken", hi - 100, 0, 100, lo, hi, hi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner scope closes this second connection before the registry, which stays open
            // throughout, is asked again.
            raw_db raw(db_path());
            raw.exec("DELETE FROM orders; DELETE FROM meta;");
            if (c.stored_ceiling >= 0)
                raw.exec("INSERT INTO meta VALUES ('uid_ceiling'," + std::to_string(c.stored_ceiling) + ")");
            if (c.recorded_uid)
                raw.exec("INSERT INTO orders (uid,target_id,src_type,source_id,ticket,role) VALUES (" +
                         std::to_string(c.recorded_uid) + ",1,0,0,0,'entry')");
        }
        // Read after the rows were replaced, so that a refused reservation can be shown to leave
        // the ceiling as it was.
        const int64_t before = reg.uid_ceiling();
        EXPECT_EQ(reg.uid_block_reserve(c.n, c.lo, c.hi), c.expected);
        if (c.expected == 0) EXPECT_EQ(reg.uid_ceiling(), before);  // nothing written
        else EXPECT_EQ(reg.uid_ceiling(), c.expected);
    }
}

TEST_F(UidBlocks, TheInstallationIdStaysWithItsFingerprint) {
    const std::string fp = routing::install::fingerprint("abc", "trader", "/HOME/Trader\\X");
    // Only the path is folded to lower case and given forward slashes; the first two parts keep
    // their case, as the next check shows.
    EXPECT_EQ(fp, "abc|trader|/home/trader/x");
    EXPECT_EQ(routing::install::fingerprint("ABC", "Trader", "/x"), "ABC|Trader|/x");
    // Starts as true so that the failing call below has to set it to false itself.
    bool created = true;
    {
        order_registry reg;
        EXPECT_EQ(reg.installation_id(fp, created), 0);  // not open
        EXPECT_FALSE(created);
        ASSERT_TRUE(reg.open(db_path()));
        const int64_t id = reg.installation_id(fp, created);
        EXPECT_TRUE(created);
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 2147483647);
        EXPECT_EQ(order_registry::current_installation_id(), id);
        reg.close();
        EXPECT_EQ(order_registry::current_installation_id(), id);  // closing keeps it

        ASSERT_TRUE(reg.open(db_path()));
        EXPECT_EQ(reg.installation_id(fp, created), id);
        EXPECT_FALSE(created);

        // Another path alone makes another fingerprint, so an id is created anew although the
        // database already holds one.
        const std::string moved = routing::install::fingerprint("abc", "trader", "/home/trader/y");
        const int64_t other = reg.installation_id(moved, created);
        EXPECT_TRUE(created);
        EXPECT_GE(other, 1);
        EXPECT_LE(other, 2147483647);
        reg.close();
    }
    raw_db raw(db_path());
    const auto fp_hash = raw.integer("SELECT v FROM meta WHERE k='install_fp'");
    // The hash is kept in a signed integer column, so without clearing the top bit it could come
    // back negative.
    EXPECT_GE(fp_hash, 0);  // the top bit is cleared
    EXPECT_EQ(routing::install::derive_id("x", 1), routing::install::derive_id("x", 1));
}

}  // namespace
