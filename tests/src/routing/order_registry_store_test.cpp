// orders.db as the registry keeps it: schema, loading and repair, exact round trips, and what happens when the
// file refuses writes.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "src/routing/registry/order_registry.h"
#include "src/routing/registry/placing_journal.h"
#include "tests/support/eventually.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using routing::order_registry;
using routing::order_row;
using vlx_test::copy_row;
using vlx_test::raw_db;

order_registry::options quick() {
    order_registry::options o;
    o.busy_timeout_ms = 100;
    o.retry_ms = 30;
    return o;
}

// Placements that wait for their own orders.db commit (what the registry falls back to without a journal).
order_registry::options committing() {
    order_registry::options o = quick();
    o.placing_journal = false;
    return o;
}

class OrderRegistryStore : public vlx_test::app_fixture {
protected:
    std::string db_path() const { return file("orders.db"); }
    // An empty orders.db, made and closed by a registry.
    void create_file() {
        order_registry first(quick());
        ASSERT_TRUE(first.open(db_path()));
        first.close();
    }
    // orders.db with the row booked as sent by a registry, then changed behind its back by `sql`.
    void file_with(const order_row& row, const std::string& sql) {
        {
            order_registry first(quick());
            ASSERT_TRUE(first.open(db_path()));
            ASSERT_TRUE(first.record_sent(row));
            first.close();
        }
        ASSERT_TRUE(raw_db(db_path()).exec(sql));
    }
};

TEST_F(OrderRegistryStore, FreshFileIsPrivateHoldsTheSchemaAndTakesTheFirstBooking) {
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_TRUE(reg.open(db_path()));  // already open
    EXPECT_EQ(reg.size(), 0u);
    struct stat st {};
    ASSERT_EQ(stat(db_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
    reg.flush();
    raw_db raw(db_path());
    EXPECT_EQ(
        raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('orders','meta','fills')"), 3);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'ix_orders_%'"), 2);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("SELECT status FROM orders WHERE uid=7"), "PendingSubmit");
}

// Files of earlier versions: one from before the algo column, one with it but from before the FA group column.
TEST_F(OrderRegistryStore, OlderFileWithoutTheLaterColumnsIsUpgradedAndLoads) {
    for (const std::string later : {"", ", algo TEXT", ", algo TEXT, fa_group TEXT"}) {
        SCOPED_TRACE(later);
        const std::string path = file("older" + std::to_string(later.size()) + ".db");
        {
            raw_db raw(path);
            ASSERT_TRUE(raw.exec(
                "CREATE TABLE orders ( uid INTEGER PRIMARY KEY, target_id INTEGER NOT NULL, src_type INTEGER NOT "
                "NULL, source_id INTEGER NOT NULL, ticket INTEGER NOT NULL, prev_ticket INTEGER, posid INTEGER, role "
                "TEXT NOT NULL, parent_uid INTEGER, perm_id INTEGER, order_id INTEGER, symbol TEXT, conid INTEGER, "
                "action TEXT, otype TEXT, source_size REAL, osize REAL, lmt REAL, aux REAL, account TEXT, filled REAL, "
                "avg_price REAL, status TEXT, created_ms INTEGER, updated_ms INTEGER" +
                later +
                ");"
                "CREATE INDEX ix_orders_key ON orders(target_id,ticket,role);"
                "INSERT INTO orders (uid,target_id,src_type,source_id,ticket,role,account,status) VALUES "
                "(5,1,0,9,44,'entry','U1','Submitted'), (6,1,0,9,44,'entry','U1','Submitted'), "
                "(-3,1,0,9,45,'entry','U1','Cancelled');"));
        }
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(path));
        order_row r;
        ASSERT_TRUE(reg.find_uid(5, r));
        EXPECT_EQ(r.algo, "");
        EXPECT_EQ(r.traded_symbol, "");
        EXPECT_EQ(r.account, "U1");
        EXPECT_FALSE(routing::placed_for_group(r));
        EXPECT_FALSE(r.allocation_known) << "the file did not say where the order went";
        // Two rows of one key: both are loaded, the key names the higher uid; a planned row on disk is passed over.
        ASSERT_TRUE(reg.find(1, 44, "entry", r));
        EXPECT_EQ(r.uid, 6);
        EXPECT_FALSE(reg.find_uid(-3, r));
        EXPECT_EQ(reg.size(), 2u);
        raw_db raw(path);
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_table_info('orders') WHERE name IN "
                              "('algo','fa_group','traded_symbol')"),
                  3);
        // The key index led by the target is replaced by the one led by the ticket.
        EXPECT_EQ(raw.text("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                           "name LIKE 'ix_orders_%' ORDER BY name)"),
                  "ix_orders_perm,ix_orders_ticket");
        // Its rows stay without their allocation when they change, and a new one has its own, also after a restart.
        ASSERT_EQ(reg.on_fill({1, "e6", 6, 1, 100, "U2"}), routing::report_outcome::booked);
        order_row seven = copy_row(7, 1, 9, 46);
        seven.traded_symbol = "EURUSD.m";
        ASSERT_TRUE(reg.record_sent(seven));
        reg.close();
        EXPECT_EQ(raw.text("SELECT group_concat(uid || ':' || account || ':' || ifnull(fa_group, 'NULL')) FROM (SELECT "
                           "* FROM orders ORDER BY uid)"),
                  "-3:U1:NULL,5:U1:NULL,6:U2:NULL,7:DU0001:");
        order_registry again(quick());
        ASSERT_TRUE(again.open(path));
        ASSERT_TRUE(again.find_uid(6, r));
        EXPECT_FALSE(r.allocation_known);
        ASSERT_TRUE(again.find_uid(7, r));
        EXPECT_TRUE(r.allocation_known);
        EXPECT_EQ(r.traded_symbol, "EURUSD.m");
        again.close();
    }
}

TEST_F(OrderRegistryStore, FilledThatDisagreesWithTheRecordedFillsIsCorrectedAndWrittenBack) {
    ASSERT_NO_FATAL_FAILURE(file_with(copy_row(7, 1, 11, 100), "UPDATE orders SET filled=5 WHERE uid=7; INSERT INTO "
                                                               "fills VALUES ('e1',7,3,150,1),('e2',7,4,151,2);"));
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find_uid(7, r));
    EXPECT_DOUBLE_EQ(r.filled, 7);
    EXPECT_EQ(reg.net_filled(1, 100), 7);
    reg.flush();
    EXPECT_DOUBLE_EQ(raw_db(db_path()).real("SELECT filled FROM orders WHERE uid=7"), 7);
    EXPECT_NE(main_text().find("order database: uid 7 filled corrected 5.00 -> 7.00 (recomputed from 2 recorded "
                               "execution(s))"),
              std::string::npos);
    // Recorded executions stay known: delivered again, they are not booked a second time.
    EXPECT_EQ(reg.on_fill({1, "e2", 7, 4, 151, ""}), routing::report_outcome::duplicate);
}

// The execution ids known are those of the open file: a registry closed and opened on another file books that
// file's fills, also those whose ids the first file had.
TEST_F(OrderRegistryStore, AnotherFileOpenedAfterACloseBooksItsOwnFills) {
    ASSERT_NO_FATAL_FAILURE(file_with(copy_row(7, 1, 11, 100), "INSERT INTO fills VALUES ('e1',7,3,150,1);"));
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_EQ(reg.on_fill({1, "e1", 7, 3, 150, ""}), routing::report_outcome::duplicate);
    reg.close();
    ASSERT_TRUE(reg.open(file("other.db")));
    ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
    EXPECT_EQ(reg.on_fill({1, "e1", 7, 3, 150, ""}), routing::report_outcome::booked);
    EXPECT_EQ(reg.net_filled(1, 100), 3);
    reg.close();
}

// A filled figure above the recorded executions is the broker's status, whose last executions did not reach the
// file before the stop: it is kept, and those executions, delivered later, do not add to it.
TEST_F(OrderRegistryStore, AStatusFilledAboveTheRecordedFillsSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(file_with(copy_row(8, 1, 11, 100), "UPDATE orders SET osize=10, filled=10, "
                                                               "status='Filled' WHERE uid=8; INSERT INTO fills "
                                                               "VALUES ('e1',8,6,150,1);"));
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find_uid(8, r));
    EXPECT_DOUBLE_EQ(r.filled, 10);
    EXPECT_EQ(reg.net_filled(1, 100), 10);
    EXPECT_EQ(main_text().find("order database: uid 8 filled corrected"), std::string::npos);
    ASSERT_EQ(reg.on_fill({1, "e2", 8, 4, 151, ""}), routing::report_outcome::booked);
    ASSERT_TRUE(reg.find_uid(8, r));
    EXPECT_DOUBLE_EQ(r.filled, 10);
}

// A file whose rows cannot all be read (a damaged page) opens nothing: a book missing working orders would place
// them again. The registry stays closed, with a line that says why.
TEST_F(OrderRegistryStore, AFileThatCannotBeReadWholeLeavesTheRegistryClosed) {
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        for (int64_t uid = 1; uid <= 200; ++uid) {
            order_row r = copy_row(uid, 1, 11, 100 + uid);
            r.symbol = std::string(200, 'S');  // many pages of rows
            ASSERT_TRUE(reg.record_sent(r));
        }
        reg.close();
    }
    int64_t page = 0;
    {
        raw_db raw(db_path());
        ASSERT_EQ(raw.text("PRAGMA journal_mode=DELETE"), "delete");
        page = raw.integer(
            "SELECT pageno FROM dbstat WHERE name='orders' AND pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 3");
        ASSERT_GT(page, 1);
    }
    {
        std::fstream f(db_path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((page - 1) * 4096);
        const std::string junk(4096, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    order_registry reg(quick());
    EXPECT_FALSE(reg.open(db_path()));
    EXPECT_FALSE(reg.is_open());
    EXPECT_EQ(reg.size(), 0u);
    EXPECT_NE(main_text().find("could not be read whole"), std::string::npos);
}

TEST_F(OrderRegistryStore, TextsNumbersAndExecutionsRoundTripAcrossARestart) {
    const auto top_bit_source = static_cast<int64_t>(0xF123456789ABCDEFULL);
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        order_row row = copy_row(9, 2, top_bit_source, 300);
        row.account = "O'Brien; DROP TABLE orders; --";
        row.lmt = 12345.678;
        row.aux = 0.1 + 0.2;
        row.algo = "Adaptive|priority='Urgent'";
        row.fa_group = "Growth 'A'";
        row.traded_symbol = "EUR'USD.m";
        reg.record_sent(row);
        // Modified to another size: the source size it was sized from goes with it.
        row.source_size = 0.3;
        row.osize = 30;
        reg.record_sent(row);
        EXPECT_EQ(reg.on_fill({2, "0001f4e8.65f1.01.01", 9, 3, 12345.678, ""}), routing::report_outcome::booked);
        EXPECT_EQ(reg.on_fill({2, "0001f4e8.65f1.01.01", 9, 3, 12345.678, ""}), routing::report_outcome::duplicate);
        reg.close();
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find_uid(9, r));
    EXPECT_EQ(r.account, "O'Brien; DROP TABLE orders; --");
    EXPECT_EQ(r.lmt, 12345.678);
    EXPECT_EQ(r.aux, 0.1 + 0.2);
    EXPECT_EQ(r.avg_price, 12345.678);
    EXPECT_EQ(r.algo, "Adaptive|priority='Urgent'");
    EXPECT_EQ(r.fa_group, "Growth 'A'");
    EXPECT_EQ(r.traded_symbol, "EUR'USD.m");
    EXPECT_EQ(r.source_size, 0.3);
    EXPECT_EQ(r.osize, 30);
    EXPECT_EQ(r.source_id, top_bit_source);
    EXPECT_DOUBLE_EQ(r.filled, 3);
    EXPECT_EQ(reg.on_fill({2, "0001f4e8.65f1.01.01", 9, 3, 12345.678, ""}), routing::report_outcome::duplicate);
    reg.flush();
    EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM fills"), 1);
}

// TWS corrects an execution with one whose id differs only in the digits after the final period: the correction
// replaces the execution, at once and after a restart, and neither version books again. A terminal's deal ids
// have no versions.
TEST_F(OrderRegistryStore, ACorrectedExecutionCountsOnceAlsoAfterARestart) {
    using routing::report_outcome;
    const auto filled_of = [](order_registry& reg, int64_t uid) {
        order_row r;
        return reg.find_uid(uid, r) ? r.filled : -1.0;
    };
    // An execution as an IB target reports it.
    const auto tws = [](int64_t uid, const char* exec_id, double shares) {
        routing::fill_report f{1, exec_id, uid, shares, 5000, "DU0001"};
        f.versioned_id = true;
        return f;
    };
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
        ASSERT_TRUE(reg.record_sent(copy_row(8, 1, 11, 101)));
        ASSERT_TRUE(reg.record_sent(copy_row(9, 2, 11, 102)));
        ASSERT_EQ(reg.on_fill(tws(7, "0000e0d5.6543a2b1.01.01", 10)), report_outcome::booked);
        ASSERT_EQ(reg.on_fill(tws(7, "0000e0d5.6543a2b1.01.02", 10)), report_outcome::booked);
        EXPECT_DOUBLE_EQ(filled_of(reg, 7), 10);
        EXPECT_EQ(reg.net_filled(1, 100), 10);
        // A correction of the size, and the versions reported again in any order.
        ASSERT_EQ(reg.on_fill(tws(8, "0000e0d5.6543a2b2.01.01", 6)), report_outcome::booked);
        ASSERT_EQ(reg.on_fill(tws(8, "0000e0d5.6543a2b2.01.02", 4)), report_outcome::booked);
        EXPECT_EQ(reg.on_fill(tws(8, "0000e0d5.6543a2b2.01.01", 6)), report_outcome::duplicate);
        EXPECT_EQ(reg.on_fill(tws(8, "0000e0d5.6543a2b2.01.02", 4)), report_outcome::duplicate);
        EXPECT_DOUBLE_EQ(filled_of(reg, 8), 4);
        // TWS reports a fill twice over, as its execution and in the order's status: a correction lowers both (left
        // at the status's 6, the copy held 6 where the account held 4, and its closes sold 2 more than there were).
        order_row six = copy_row(10, 1, 12, 103);
        six.osize = 6;
        ASSERT_TRUE(reg.record_sent(six));
        ASSERT_EQ(reg.on_fill(tws(10, "0000e0d5.6543a2c2.01.01", 6)), report_outcome::booked);
        ASSERT_EQ(reg.on_open_order({1, 10, "Filled", 6, 0, 5000, 0, 0, 0}), report_outcome::booked);
        ASSERT_EQ(reg.on_fill(tws(10, "0000e0d5.6543a2c2.01.02", 4)), report_outcome::booked);
        EXPECT_DOUBLE_EQ(filled_of(reg, 10), 4);
        EXPECT_EQ(reg.net_filled(1, 103), 4);
        // Deals of a terminal whose ids only look alike are two fills.
        ASSERT_EQ(reg.on_fill({2, "MT-5001-7.1", 9, 3, 5000, "5001"}), report_outcome::booked);
        ASSERT_EQ(reg.on_fill({2, "MT-5001-7.2", 9, 3, 5000, "5001"}), report_outcome::booked);
        EXPECT_DOUBLE_EQ(filled_of(reg, 9), 6);
        reg.close();
    }
    EXPECT_EQ(raw_db(db_path()).text("SELECT group_concat(exec_id || '=' || shares, ' ') FROM (SELECT * FROM fills "
                                     "WHERE uid IN (7, 8) ORDER BY exec_id)"),
              "0000e0d5.6543a2b1.01.02=10.0 0000e0d5.6543a2b2.01.02=4.0");
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_DOUBLE_EQ(filled_of(reg, 7), 10);
    EXPECT_EQ(reg.net_filled(1, 100), 10);
    EXPECT_EQ(reg.net_filled_by_source(1, 11, 495512557), 14);
    EXPECT_DOUBLE_EQ(filled_of(reg, 9), 6);
    EXPECT_DOUBLE_EQ(filled_of(reg, 10), 4);
    EXPECT_EQ(reg.net_filled(1, 103), 4);
    // The broker replays the day's executions after the restart: nothing books again.
    for (const char* id : {"0000e0d5.6543a2b1.01.01", "0000e0d5.6543a2b1.01.02"})
        EXPECT_EQ(reg.on_fill(tws(7, id, 10)), report_outcome::duplicate) << id;
    EXPECT_DOUBLE_EQ(filled_of(reg, 7), 10);
    // A correction after the restart replaces the version stored before it.
    ASSERT_EQ(reg.on_fill(tws(8, "0000e0d5.6543a2b2.01.03", 5)), report_outcome::booked);
    EXPECT_DOUBLE_EQ(filled_of(reg, 8), 5);
    reg.flush();
    EXPECT_EQ(raw_db(db_path()).text("SELECT group_concat(exec_id || '=' || shares) FROM fills WHERE uid=8"),
              "0000e0d5.6543a2b2.01.03=5.0");
    EXPECT_NE(main_text().find("order database: execution 0000e0d5.6543a2b2.01.02 of uid 8 corrects "
                               "0000e0d5.6543a2b2.01.01 - 4 share(s) instead of 6"),
              std::string::npos);
}

// A copy moved to another source position (a pending order that filled into a position held already), by a send
// for that position or on its own, counts there from then on, and after a restart as well.

TEST_F(OrderRegistryStore, ACopyMovedToAnotherPositionStaysThereAcrossARestart) {
    const int64_t conid = copy_row(0, 1, 11, 0).conid;
    const std::vector<std::pair<int64_t, int32_t>> held{{200, 20}};
    std::vector<std::pair<int64_t, int32_t>> by_position;
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        ASSERT_TRUE(reg.record_sent(copy_row(20, 1, 11, 200)));  // position 200's own copy
        ASSERT_EQ(reg.on_fill({1, "e20", 20, 10, 5000, ""}), routing::report_outcome::booked);
        for (int64_t ticket : {201, 202}) {
            ASSERT_TRUE(reg.record_sent(copy_row(ticket - 180, 1, 11, ticket)));
            ASSERT_EQ(reg.on_fill({1, "e" + std::to_string(ticket), ticket - 180, 5, 5000, ""}),
                      routing::report_outcome::booked);
        }
        order_row resent = copy_row(21, 1, 11, 201);
        resent.posid = 200;
        resent.otype = "MKT";
        ASSERT_TRUE(reg.record_sent(resent));
        EXPECT_FALSE(reg.move_to_position(1, 12, 202, "entry", 200));  // another source's ticket
        EXPECT_TRUE(reg.move_to_position(1, 11, 202, "entry", 200));
        EXPECT_FALSE(reg.move_to_position(1, 11, 202, "entry", 200));  // there already
        EXPECT_FALSE(reg.move_to_position(1, 11, 203, "entry", 200));  // no copy
        EXPECT_EQ(reg.net_filled(1, 200), 20);
        EXPECT_EQ(reg.net_filled(1, 201), 0);
        EXPECT_EQ(reg.net_filled(1, 202), 0);
        reg.nets_by_position_of_source(1, 11, conid, by_position);
        EXPECT_EQ(by_position, held);
        reg.close();
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_EQ(reg.net_filled(1, 200), 20);
    reg.nets_by_position_of_source(1, 11, conid, by_position);
    EXPECT_EQ(by_position, held);
    order_row r;
    ASSERT_TRUE(reg.find(1, 202, "entry", r));
    EXPECT_EQ(r.posid, 200);
    EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM orders WHERE posid=200"), 3);
}

// A copy sent again in another contract (its traded symbol with it) is booked there, in orders.db too: read back
// in the old one after a restart, its close would go to a contract that holds nothing of it.
TEST_F(OrderRegistryStore, ACopySentAgainInAnotherContractStaysThereAcrossARestart) {
    order_row first = copy_row(30, 1, 11, 300);
    first.traded_symbol = "EURUSD.m";
    ASSERT_TRUE(first.conid != 0);
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        ASSERT_TRUE(reg.record_sent(first));
        order_row resent = first;
        resent.conid = first.conid + 1;
        resent.traded_symbol = "EURUSD.x";
        ASSERT_TRUE(reg.record_sent(resent));
        reg.close();
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find(1, 300, "entry", r));
    EXPECT_EQ(r.conid, first.conid + 1);
    EXPECT_EQ(r.traded_symbol, "EURUSD.x");
}

TEST_F(OrderRegistryStore, CloseWritesEverythingQueuedAndPlannedRowsNeverReachTheFile) {
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        for (int i = 1; i <= 500; ++i) reg.record_sent(copy_row(i, 1, 11, 1000 + i));
        order_row planned = copy_row(0, 1, 11, 5000);
        reg.reserve(planned);
        ASSERT_TRUE(reg.find(1, 5000, "entry", planned));
        EXPECT_LT(planned.uid, 0);
        EXPECT_TRUE(reg.settle_not_at_broker(planned.uid));
        reg.close();
        EXPECT_EQ(reg.size(), 0u);
    }
    raw_db raw(db_path());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders"), 500);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid<=0"), 0);
}

TEST_F(OrderRegistryStore, WhileClosedBookingsStayInMemoryWithOneLine) {
    order_registry reg(quick());
    reg.record_sent(copy_row(1, 1, 11, 100));
    reg.record_sent(copy_row(2, 1, 11, 101));
    EXPECT_EQ(reg.size(), 2u);
    EXPECT_EQ(shown("orders.db is not open - bookings are kept in memory only"), 1);
    ASSERT_TRUE(reg.open(db_path()));
    reg.record_sent(copy_row(3, 1, 11, 102));
    reg.flush();
    EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM orders"), 1);
}

TEST_F(OrderRegistryStore, OneRefusedRowIsDroppedAloneWithALineNamingItsUid) {
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    {
        raw_db raw(db_path());
        ASSERT_TRUE(
            raw.exec("CREATE TRIGGER refuse_42 BEFORE INSERT ON orders WHEN NEW.uid = 42 "
                     "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
    }
    for (int64_t uid : {41, 42, 43}) reg.record_sent(copy_row(uid, 1, 11, uid));
    reg.flush();
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(uid) FROM (SELECT uid FROM orders ORDER BY uid)"), "41,43");
    EXPECT_EQ(shown("the change of uid 42 was refused"), 1);
    EXPECT_EQ(shown("refuses writes"), 0);
    // Later changes of other rows still go through.
    reg.record_sent(copy_row(44, 1, 11, 44));
    reg.flush();
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid=44"), 1);
}

// Without the placing journal, the row of an order about to be placed is committed when record_placing returns (no
// flush), also when many
// sending threads record at once; the book in memory takes it only when the send is booked, and a refused
// placement's row leaves the file again.
TEST_F(OrderRegistryStore, APlacingRowIsOnDiskWhenRecordedAndARefusedOnesRowLeavesAgain) {
    order_registry reg(committing());
    ASSERT_TRUE(reg.open(db_path()));
    raw_db raw(db_path());
    ASSERT_TRUE(reg.record_placing(copy_row(5, 1, 11, 100)));
    EXPECT_EQ(raw.text("SELECT status FROM orders WHERE uid=5"), "PendingSubmit");
    order_row found;
    EXPECT_FALSE(reg.find_uid(5, found));
    ASSERT_TRUE(reg.record_sent(copy_row(5, 1, 11, 100), true));
    EXPECT_TRUE(reg.find_uid(5, found));

    std::vector<std::thread> senders;
    std::atomic<int> written{0};
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                if (reg.record_placing(copy_row(1000 + t * 100 + i, 1 + t, 11, 1000 + i))) ++written;
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(written.load(), 200);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid >= 1000"), 200);

    reg.withdraw_placing(1000);
    reg.flush();
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid=1000"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders"), 200);
}

// The rows of many placements recorded at once are all committed when record_placing returns, and when its caller
// hears the answer (the sends waiting for the rows go then); a row without a uid is not written and makes the answer
// false, the others are written all the same. The caller's list comes back empty with its storage, for the next event.
TEST_F(OrderRegistryStore, PlacingRowsRecordedTogetherAreAllOnDiskAtReturn) {
    order_registry reg(committing());
    ASSERT_TRUE(reg.open(db_path()));
    raw_db raw(db_path());
    std::vector<order_row> rows;
    for (int t = 1; t <= 20; ++t) rows.push_back(copy_row(100 + t, t, 11, 500));
    std::vector<std::pair<bool, long long>> heard;  // each answer with the rows orders.db held at that moment
    const auto listen = [&](bool on_disk) {
        heard.emplace_back(on_disk, raw.integer("SELECT COUNT(*) FROM orders WHERE status='PendingSubmit'"));
    };
    std::vector<order_row> batch = rows;
    ASSERT_TRUE(reg.record_placing(std::move(batch), listen));
    EXPECT_TRUE(batch.empty());
    EXPECT_GE(batch.capacity(), rows.size());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=500 AND status='PendingSubmit'"), 20);
    rows = {copy_row(201, 1, 11, 501), copy_row(0, 2, 11, 501)};
    EXPECT_FALSE(reg.record_placing(std::vector<order_row>(rows), listen));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE ticket=501"), 1);
    const std::vector<std::pair<bool, long long>> expected{{true, 20}, {false, 21}};
    EXPECT_EQ(heard, expected);
}

// Rows recorded where the caller keeps them reach orders.db as they are, every column (the writer reads them back
// from the journal's frame), stamped with the time of the record; the caller's rows stay as they were. A row an
// earlier version booked (its allocation unknown) keeps its FA group NULL, which a frame cannot tell.
TEST_F(OrderRegistryStore, PlacingRowsReadInPlaceReachOrdersDbWithEveryColumn) {
    std::vector<order_row> rows;
    for (int t = 1; t <= 4; ++t) {
        order_row r = copy_row(300 + t, t, -7, 900 + t, t == 2 ? "stoploss" : "entry", t == 3 ? "SSHORT" : "SELL");
        r.prev_ticket = 77;
        r.parent_uid = t == 2 ? 301 : 0;
        r.symbol = std::string(static_cast<size_t>(5 * t), 'S');
        r.traded_symbol = t == 4 ? "EURUSD.a-long-traded-symbol" : "";
        r.fa_group = t == 1 ? "Growth 'A'" : "";
        r.algo = t == 3 ? "Adaptive" : "";
        r.aux = 0.1 + 0.2;
        r.allocation_known = t != 4;
        rows.push_back(r);
    }
    const std::vector<order_row> given = rows;
    std::vector<const order_row*> each;
    for (const order_row& r : rows) each.push_back(&r);
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        bool heard = false;
        ASSERT_TRUE(reg.record_placing(std::span<const order_row* const>(each), [&](bool on_disk) { heard = on_disk; }));
        EXPECT_TRUE(heard);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].created_ms, given[i].created_ms) << i;
        reg.close();
    }
    // Written by the writer, not taken from the journal by the next open.
    EXPECT_TRUE(routing::placing_journal::read(db_path() + "-placing").empty());
    raw_db raw(db_path());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders"), 4);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE fa_group IS NULL"), 1);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid=304 AND fa_group IS NULL"), 1);
    EXPECT_EQ(raw.integer("SELECT COUNT(DISTINCT created_ms) FROM orders WHERE created_ms=updated_ms AND created_ms>0"),
              1);
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    for (const order_row& want : given) {
        order_row r;
        ASSERT_TRUE(reg.find_uid(want.uid, r)) << want.uid;
        EXPECT_EQ(r.target_id, want.target_id);
        EXPECT_EQ(r.src_type, want.src_type);
        EXPECT_EQ(r.source_id, want.source_id);
        EXPECT_EQ(r.ticket, want.ticket);
        EXPECT_EQ(r.prev_ticket, want.prev_ticket);
        EXPECT_EQ(r.posid, want.posid);
        EXPECT_EQ(r.role, want.role);
        EXPECT_EQ(r.parent_uid, want.parent_uid);
        EXPECT_EQ(r.symbol, want.symbol);
        EXPECT_EQ(r.traded_symbol, want.traded_symbol);
        EXPECT_EQ(r.conid, want.conid);
        EXPECT_EQ(r.action, want.action);
        EXPECT_EQ(r.otype, want.otype);
        EXPECT_EQ(r.source_size, want.source_size);
        EXPECT_EQ(r.osize, want.osize);
        EXPECT_EQ(r.lmt, want.lmt);
        EXPECT_EQ(r.aux, want.aux);
        EXPECT_EQ(r.account, want.account);
        EXPECT_EQ(r.algo, want.algo);
        EXPECT_EQ(r.fa_group, want.fa_group);
        EXPECT_EQ(r.allocation_known, want.allocation_known);
        EXPECT_EQ(r.status, want.status);
    }
}

std::uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? static_cast<std::uintmax_t>(-1) : n;
}

// With the journal, placing rows are crash-proof at return although orders.db is locked by another connection:
// they sit in the journal until the writer has folded them into orders.db, which then empties it.
TEST_F(OrderRegistryStore, PlacingRowsGoToTheJournalAtOnceAndIntoOrdersDbBehindThem) {
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    const std::string journal = db_path() + "-placing";
    EXPECT_TRUE(routing::placing_journal::read(journal).empty());
    std::vector<order_row> rows;
    for (int t = 1; t <= 20; ++t) rows.push_back(copy_row(100 + t, t, 11, 500));
    {
        raw_db lock(db_path());
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
        // The answer is heard once the rows are in the journal: the sends waiting for them may go at that moment.
        std::vector<size_t> held_when_heard;
        ASSERT_TRUE(reg.record_placing(std::vector<order_row>(rows), [&](bool on_disk) {
            held_when_heard.push_back(on_disk ? routing::placing_journal::read(journal).size() : 0);
        }));
        EXPECT_EQ(held_when_heard, std::vector<size_t>{20});
        ASSERT_TRUE(reg.record_placing(copy_row(121, 1, 11, 501)));
        const std::vector<order_row> held = routing::placing_journal::read(journal);
        ASSERT_EQ(held.size(), 21u);
        EXPECT_EQ(held.front().uid, 101);
        EXPECT_EQ(held.back().uid, 121);
        EXPECT_EQ(lock.integer("SELECT COUNT(*) FROM orders"), 0);
        lock.exec("ROLLBACK");
    }
    raw_db raw(db_path());
    ASSERT_TRUE(vlx_test::eventually([&] { return routing::placing_journal::read(journal).empty(); },
                                     std::chrono::seconds(10)));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE status='PendingSubmit'"), 21);
}

// Bookings gather before the writer commits them, so that the commit does not run beside the sends of an event; a
// flush writes them at once, and without one they are written when the gathering ends.
TEST_F(OrderRegistryStore, BookingsGatherBeforeTheCommitAndAFlushWritesThemAtOnce) {
    order_registry::options o = quick();
    o.gather_ms = 1500;
    order_registry reg(o);
    ASSERT_TRUE(reg.open(db_path()));
    raw_db raw(db_path());
    ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders"), 0);
    const auto started = std::chrono::steady_clock::now();
    reg.flush();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM orders WHERE uid=7"), 1);

    ASSERT_TRUE(reg.record_sent(copy_row(8, 1, 12, 100)));
    EXPECT_TRUE(vlx_test::eventually([&] { return raw.integer("SELECT COUNT(*) FROM orders WHERE uid=8") == 1; },
                                     std::chrono::seconds(5)));
}

// After a commit the writer looks for bookings on its own for a while (they then cost their threads no wake): it
// finds them there, and the looking costs next to nothing and ends; a booking after that wakes it.
TEST_F(OrderRegistryStore, AfterACommitTheWriterFindsBookingsOnItsOwnWithoutBurningAProcessor) {
    order_registry::options o = quick();
    o.gather_ms = 20;
    order_registry reg(o);
    ASSERT_TRUE(reg.open(db_path()));
    raw_db raw(db_path());
    const auto written = [&](int uid) {
        return vlx_test::eventually(
            [&] { return raw.integer("SELECT COUNT(*) FROM orders WHERE uid=" + std::to_string(uid)) == 1; },
            std::chrono::seconds(5));
    };
    const auto cpu_ms = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    ASSERT_TRUE(reg.record_sent(copy_row(7, 1, 11, 100)));
    ASSERT_TRUE(written(7));
    ASSERT_TRUE(reg.record_sent(copy_row(8, 1, 12, 100)));
    EXPECT_TRUE(written(8));

    const auto started = cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(cpu_ms() - started, 150);
    ASSERT_TRUE(reg.record_sent(copy_row(9, 1, 13, 100)));
    EXPECT_TRUE(written(9));
}

// What a run that died left in the journal goes into orders.db at the next open: every whole frame, not a damaged
// tail, and never over a row orders.db holds in a later state. The journal is then empty.
TEST_F(OrderRegistryStore, RowsAJournalStillHoldsAtOpenAreTakenIntoOrdersDb) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    {
        raw_db raw(db_path());
        ASSERT_TRUE(raw.exec("INSERT INTO orders (uid,target_id,src_type,source_id,ticket,role,filled,status) VALUES "
                             "(7,1,5,11,70,'entry',10,'Filled')"));
    }
    const std::string journal = db_path() + "-placing";
    {
        routing::placing_journal j;
        ASSERT_TRUE(j.open(journal));
        order_row seven = copy_row(7, 1, 11, 70);
        order_row eight = copy_row(8, 2, 11, 70);
        eight.traded_symbol = "EURUSD.m";
        ASSERT_TRUE(j.append(std::vector<order_row>{seven, eight}));
        ASSERT_TRUE(j.append(std::vector<order_row>{copy_row(9, 1, 11, 71)}));
        j.close();
        // A frame cut short by a write that did not finish.
        const std::string cut = routing::placing_journal::frame(std::vector<order_row>{copy_row(10, 1, 11, 72)});
        std::ofstream(journal, std::ios::binary | std::ios::app) << cut.substr(0, cut.size() - 5);
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find_uid(7, r));
    EXPECT_EQ(r.status, "Filled");
    ASSERT_TRUE(reg.find_uid(8, r));
    EXPECT_EQ(r.target_id, 2);
    EXPECT_EQ(r.account, "DU0001");
    EXPECT_DOUBLE_EQ(r.lmt, 5000);
    EXPECT_EQ(r.traded_symbol, "EURUSD.m");
    EXPECT_TRUE(reg.find_uid(9, r));
    EXPECT_FALSE(reg.find_uid(10, r));
    EXPECT_TRUE(routing::placing_journal::read(journal).empty());
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(uid || ':' || status) FROM (SELECT * FROM orders ORDER BY uid)"),
              "7:Filled,8:PendingSubmit,9:PendingSubmit");
    EXPECT_EQ(raw.text("SELECT traded_symbol FROM orders WHERE uid=8"), "EURUSD.m");
    EXPECT_EQ(shown("3 row(s) of placed orders taken from the placing journal"), 1);
}

// Rows the journal holds are orders that left: a registry that cannot write them into orders.db (another writer
// holds its lock, a full disk) would open on a book without them. It stays closed, the journal stays, and the next
// opening takes them in.
TEST_F(OrderRegistryStore, AJournalWhoseRowsCannotBeTakenInLeavesTheRegistryClosedUntilTheyAre) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    const std::string journal = db_path() + "-placing";
    {
        routing::placing_journal j;
        ASSERT_TRUE(j.open(journal));
        ASSERT_TRUE(j.append(std::vector<order_row>{copy_row(8, 2, 11, 80)}));
        j.close();
    }
    {
        raw_db other(db_path());
        ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
        order_registry reg(quick());
        order_row r;
        const bool opened = reg.open(db_path());
        EXPECT_TRUE(!reg.is_open() || reg.find_uid(8, r));
        EXPECT_FALSE(opened);
        EXPECT_EQ(reg.size(), 0u);
        EXPECT_EQ(shown("could not be written to orders.db"), 1);
        EXPECT_EQ(routing::placing_journal::read(journal).size(), 1u);
        ASSERT_TRUE(other.exec("ROLLBACK"));
        ASSERT_TRUE(reg.open(db_path()));  // the next try
        EXPECT_TRUE(reg.find_uid(8, r));
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    ASSERT_TRUE(reg.find_uid(8, r));
    EXPECT_EQ(r.target_id, 2);
}

// A send refused as soon as the rows' gate opens withdraws its row from another thread while the routing thread is
// still in record_placing: the removal must reach orders.db after the row, or the row of an order that never left
// comes back as working.
TEST_F(OrderRegistryStore, APlacementWithdrawnAsSoonAsItsGateOpensLeavesNoRow) {
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    std::thread refused;
    ASSERT_TRUE(
        reg.record_placing(std::vector<order_row>{copy_row(5, 1, 11, 100), copy_row(6, 2, 11, 100)}, [&](bool on_disk) {
            ASSERT_TRUE(on_disk);
            std::promise<void> done;
            auto withdrawn = done.get_future();
            refused = std::thread([&reg, done = std::move(done)]() mutable {
                reg.withdraw_placing(5);
                done.set_value();
            });
            // The send thread's chance to run before the routing thread goes on.
            withdrawn.wait_for(std::chrono::milliseconds(200));
        }));
    refused.join();
    reg.flush();
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(uid) FROM orders"), "6");
}

// A withdrawn placement stays gone when the copier dies before the journal is emptied: the journal notes the
// withdrawal, and the next open removes the row also where orders.db took it before the removal.
TEST_F(OrderRegistryStore, AWithdrawnPlacementStaysGoneAfterARestart) {
    const std::string journal = db_path() + "-placing";
    const std::string kept = db_path() + "-kept";
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        raw_db lock(db_path());
        ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));  // nothing reaches orders.db: the journal stays as it is
        ASSERT_TRUE(reg.record_placing(std::vector<order_row>{copy_row(8, 1, 11, 80), copy_row(9, 2, 11, 80)}));
        reg.withdraw_placing(8);
        const std::vector<order_row> held = routing::placing_journal::read(journal);
        ASSERT_EQ(held.size(), 3u);
        EXPECT_TRUE(routing::placing_journal::is_withdrawal(held.back()));
        EXPECT_EQ(held.back().uid, 8);
        std::filesystem::copy_file(journal, kept);  // the journal as a kill -9 at this point leaves it
        lock.exec("ROLLBACK");
        reg.flush();
        reg.close();
    }
    {
        // The other order of the died run: orders.db took the row, not yet its removal.
        raw_db raw(db_path());
        ASSERT_TRUE(
            raw.exec("INSERT INTO orders (uid,target_id,src_type,source_id,ticket,role,status) VALUES "
                     "(8,1,5,11,80,'entry','PendingSubmit')"));
    }
    std::filesystem::rename(kept, journal);
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    order_row r;
    EXPECT_FALSE(reg.find_uid(8, r));
    EXPECT_TRUE(reg.find_uid(9, r));
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(uid) FROM orders"), "9");
    EXPECT_TRUE(routing::placing_journal::read(journal).empty());
}

// Every text of a row reads back as it was written, whatever its length: the short ones are copied into the frame
// in pieces of a fixed size that may overlap, each length from none to past the longest such piece.
TEST_F(OrderRegistryStore, AJournalRowReadsBackWithTextsOfEveryLength) {
    const std::string path = db_path() + "-lengths";
    std::vector<order_row> rows;
    for (size_t n = 0; n <= 20; ++n) {
        order_row r = copy_row(static_cast<int64_t>(n) + 1, 1, 11, 70);
        std::string text;
        for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (i * 7 + n) % 26);
        r.symbol = text;
        r.account = text + "!";
        r.algo = std::string(text.rbegin(), text.rend());
        rows.push_back(r);
    }
    {
        routing::placing_journal j;
        ASSERT_TRUE(j.open(path));
        ASSERT_TRUE(j.append(rows));
    }
    const std::vector<order_row> back = routing::placing_journal::read(path);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].symbol, rows[i].symbol) << i;
        EXPECT_EQ(back[i].account, rows[i].account) << i;
        EXPECT_EQ(back[i].algo, rows[i].algo) << i;
        EXPECT_EQ(back[i].role, rows[i].role) << i;
        EXPECT_EQ(back[i].status, rows[i].status) << i;
    }
}

// A write cut short (here by the file size limit, as by a full disk) is answered false and leaves no damaged tail:
// the frames appended after it are still read at the next start.
TEST_F(OrderRegistryStore, AJournalWriteCutShortLeavesTheLaterFramesReadable) {
    const std::string path = db_path() + "-short";
    const std::string first = routing::placing_journal::frame(std::vector<order_row>{copy_row(1, 1, 11, 70)});
    std::vector<order_row> many;
    for (int i = 0; i < 20; ++i) many.push_back(copy_row(100 + i, 1, 11, 71));
    routing::placing_journal j;
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = first.size() + 100;  // too small for the mapped room: the journal writes each frame
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool opened = j.open(path);
    const bool first_in = opened && j.append(std::vector<order_row>{copy_row(1, 1, 11, 70)});
    const bool many_in = opened && j.append(many);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, ignored);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(first_in);
    EXPECT_FALSE(many_in);
    EXPECT_EQ(size_of(path), first.size());
    ASSERT_TRUE(j.append(std::vector<order_row>{copy_row(2, 1, 11, 72)}));
    std::string uids;
    for (const order_row& r : routing::placing_journal::read(path)) uids += std::to_string(r.uid) + ",";
    EXPECT_EQ(uids, "1,2,");
}

// The checksum of frames since "VLP2", written out plainly: eight bytes a step, the last ones filled up with zeros.
uint32_t eight_bytes_a_step(const std::string& payload) {
    constexpr uint64_t k_mul = 0x9e3779b97f4a7c15ull;
    uint64_t h = k_mul ^ payload.size();
    const auto step = [&h](uint64_t word) {
        h = (h ^ word) * k_mul;
        h ^= h >> 29;
    };
    size_t i = 0;
    for (; i + 8 <= payload.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, payload.data() + i, 8);
        step(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, payload.data() + i, payload.size() - i);
    step(tail);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// A frame's checksum is the plain one of its payload whatever the payload's length (every count of last bytes, every
// place in the turn of four words), so journals of earlier runs and of this one read alike.
TEST(PlacingJournalFrame, ChecksumIsEightBytesAStepForEveryLength) {
    for (size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        order_row r = copy_row(1, 1, 11, 70);
        r.symbol.assign(n, 'x');
        for (size_t i = 0; i < n; ++i) r.symbol[i] = static_cast<char>(0x80 + i * 7);
        const std::string frame = routing::placing_journal::frame(std::vector<order_row>{r});
        ASSERT_GT(frame.size(), 12u);
        uint32_t sum = 0;
        std::memcpy(&sum, frame.data() + 8, 4);
        EXPECT_EQ(sum, eight_bytes_a_step(frame.substr(12)));
    }
}

// The frame an earlier run wrote for `rows`: each row without its traded symbol ("VLP3"), or without its FA group
// too (the earlier ones) - the last columns, empty in these rows, so the four bytes of each one's length - under the
// run's magic number and checksum.
std::string earlier_frame(const std::vector<order_row>& rows, uint32_t magic) {
    std::string payload(4, '\0');
    const auto count = static_cast<uint32_t>(rows.size());
    std::memcpy(payload.data(), &count, 4);
    const size_t left_out = magic == 0x564c5033 ? 4 : 8;
    for (const order_row& r : rows) {
        const std::string alone = routing::placing_journal::frame(std::vector<order_row>{r});
        payload += alone.substr(16, alone.size() - 16 - left_out);
    }
    uint32_t sum = 0;
    if (magic == 0x564c504a) {  // "VLPJ": the FNV-1a of the payload
        sum = 2166136261u;
        for (char c : payload) sum = (sum ^ static_cast<unsigned char>(c)) * 16777619u;
    } else {  // "VLP2", "VLP3": eight bytes a step
        sum = eight_bytes_a_step(payload);
    }
    std::string out(12, '\0');
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 4, &length, 4);
    std::memcpy(out.data() + 8, &sum, 4);
    return out + payload;
}

// A journal is trusted frame by frame: one changed byte anywhere in a whole frame ends the reading there, and a
// journal an earlier version wrote (its rows without their traded symbol, or without their FA group too; the first
// ones with a byte-wise checksum, each with its own magic number) still reads after an upgrade.
TEST_F(OrderRegistryStore, JournalFramesReadOnlyWhenUndamagedInEitherFormat) {
    const std::string path = db_path() + "-frames";
    const auto write = [&path](const std::vector<std::string>& frames) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& f : frames) out << f;
    };
    const auto uids = [&path] {
        std::string got;
        for (const order_row& r : routing::placing_journal::read(path)) got += std::to_string(r.uid) + ",";
        return got;
    };
    order_row grouped = copy_row(1, 1, 11, 70);
    grouped.account.clear();
    grouped.fa_group = "Growth";
    grouped.traded_symbol = "EURUSD.m";
    const std::string first = routing::placing_journal::frame(std::vector<order_row>{grouped});
    const std::vector<order_row> two{copy_row(2, 1, 11, 71), copy_row(3, 2, 11, 71)};
    const std::string second = routing::placing_journal::frame(two);
    write({first, second});
    EXPECT_EQ(uids(), "1,2,3,");
    EXPECT_EQ(routing::placing_journal::read(path).front().fa_group, "Growth");
    EXPECT_EQ(routing::placing_journal::read(path).front().traded_symbol, "EURUSD.m");
    for (size_t at : {size_t{12}, second.size() / 2, second.size() - 1}) {
        std::string damaged = second;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        write({first, damaged, first});
        EXPECT_EQ(uids(), "1,") << "byte " << at;
    }
    for (uint32_t magic : {0x564c504au, 0x564c5032u, 0x564c5033u}) {
        SCOPED_TRACE(magic);
        write({earlier_frame(two, magic), first});
        EXPECT_EQ(uids(), "2,3,1,");
        const std::vector<order_row> read = routing::placing_journal::read(path);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[1].target_id, 2);
        EXPECT_EQ(read[1].status, "PendingSubmit");
        EXPECT_EQ(read[1].account, "DU0001");
        EXPECT_TRUE(read[1].fa_group.empty());
        EXPECT_TRUE(read[1].traded_symbol.empty());
        EXPECT_EQ(read[2].traded_symbol, "EURUSD.m");
    }
}

// The journal is written in place: a reopened one goes on behind its whole frames, and what a crash left behind them
// (a damaged frame, and an older whole frame after it) never reads again, even where a new frame ends just where
// the old one began. It grows past its first room, empties to nothing, and ends at its last frame once closed.
TEST_F(OrderRegistryStore, JournalWrittenInPlaceReadsOnlyItsOwnFrames) {
    const std::string path = db_path() + "-inplace";
    const auto uids = [&path] {
        std::string got;
        for (const order_row& r : routing::placing_journal::read(path)) got += std::to_string(r.uid) + ",";
        return got;
    };
    const auto frame = [](int64_t uid) {
        return routing::placing_journal::frame(std::vector<order_row>{copy_row(uid, 1, 11, 70)});
    };
    {
        std::string damaged = frame(2);
        damaged[20] = static_cast<char>(damaged[20] ^ 0x10);
        std::ofstream(path, std::ios::binary) << frame(1) << damaged << frame(3);
    }
    ASSERT_EQ(uids(), "1,");
    routing::placing_journal j;
    ASSERT_TRUE(j.open(path));
    ASSERT_TRUE(j.append(std::vector<order_row>{copy_row(4, 1, 11, 70)}));  // as long as the damaged frame
    EXPECT_EQ(uids(), "1,4,");

    // Past the first room (a megabyte): every frame reads back, in order.
    std::vector<order_row> twenty;
    for (int t = 1; t <= 20; ++t) twenty.push_back(copy_row(0, t, 11, 80));
    size_t rows = 2;
    for (int64_t uid = 100; rows < 2 + 20 * 400; uid += 20) {
        for (int t = 0; t < 20; ++t) twenty[t].uid = uid + t;
        ASSERT_TRUE(j.append(twenty));
        rows += 20;
    }
    const std::vector<order_row> all = routing::placing_journal::read(path);
    ASSERT_EQ(all.size(), rows);
    EXPECT_EQ(all[1].uid, 4);
    EXPECT_EQ(all.back().uid, 100 + static_cast<int64_t>(rows) - 3);
    EXPECT_GT(size_of(path), size_t{1} << 20);

    ASSERT_TRUE(j.clear());
    EXPECT_EQ(uids(), "");
    ASSERT_TRUE(j.append(std::vector<order_row>{copy_row(5, 1, 11, 70)}));
    EXPECT_EQ(uids(), "5,");
    j.close();
    EXPECT_EQ(size_of(path), frame(5).size());
    EXPECT_EQ(uids(), "5,");
}

// The number in a WAL file's header that goes up each time the log starts again from its beginning.
uint32_t log_restarts(const std::string& wal_path) {
    std::ifstream f(wal_path, std::ios::binary);
    unsigned char h[16] = {};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h)) return 0;
    return uint32_t(h[12]) << 24 | uint32_t(h[13]) << 16 | uint32_t(h[14]) << 8 | uint32_t(h[15]);
}

// Under steady writes (commits following each other without a pause) the log of orders.db starts again from its
// beginning once it is beyond its limit, so its file stays as large as one round of writes at most; a log that only
// passive checkpoints copy back never starts again and grows for as long as the writes go on. How far a round's
// writes reach depends on the machine's speed, so what is checked is that the log keeps starting again.
TEST_F(OrderRegistryStore, TheLogStartsAgainWhileWritesNeverPause) {
    order_registry::options o = quick();
    o.checkpoint_ms = 20;
    o.wal_restart_frames = 64;
    order_registry reg(o);
    ASSERT_TRUE(reg.open(db_path()));
    std::vector<order_row> rows;
    int64_t uid = 1;
    uintmax_t largest = 0;
    const uint32_t before = log_restarts(db_path() + "-wal");
    // Writes go on until the log started again twice, for ten seconds at most: a round comes every 20 ms plus its
    // checkpoints' syncs, and on a loaded machine only a few of them run in a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int64_t ticket = 1; std::chrono::steady_clock::now() < end && log_restarts(db_path() + "-wal") - before < 2;
         ++ticket) {
        rows.clear();
        for (int t = 1; t <= 20; ++t) rows.push_back(copy_row(uid++, t, 11, ticket));
        ASSERT_TRUE(reg.record_placing(rows));
        std::error_code ec;
        largest = std::max<uintmax_t>(largest, std::filesystem::file_size(db_path() + "-wal", ec));
    }
    EXPECT_GE(log_restarts(db_path() + "-wal") - before, 2u)
        << "rows written: " << uid - 1 << ", largest log: " << largest << " bytes";
}

// At a target's first listing of its working orders after a start, only its rows from before the start that it did
// not list are settled: "Filled" when their fills cover them, else "Inactive".
TEST_F(OrderRegistryStore, RowsFromBeforeTheStartThatTheTargetDidNotListAreSettled) {
    {
        order_registry first(quick());
        ASSERT_TRUE(first.open(db_path()));
        for (int64_t uid : {1, 2, 3, 4, 5}) first.record_sent(copy_row(uid, uid == 5 ? 2 : 1, 11, 100 + uid));
        first.on_fill({1, "f2", 2, 10, 5000, ""});  // uid 2 filled whole
        order_row done = copy_row(6, 1, 11, 106);
        done.status = "Cancelled";
        first.record_sent(done);
        first.close();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reg.on_open_order({1, 4, "Submitted", 0, 10, 5000, 0, 0, 0});  // changed in this run
    const auto settled = reg.settle_unlisted_at_start(1, {3});
    std::string got;
    for (const auto& r : settled) got += std::to_string(r.uid) + ":" + r.status + " ";
    EXPECT_EQ(got, "1:Inactive 2:Filled ");
    order_row row;
    ASSERT_TRUE(reg.find_uid(3, row));
    EXPECT_EQ(row.status, "PendingSubmit");
    EXPECT_TRUE(reg.is_settled(1));
    EXPECT_FALSE(reg.is_settled(5));
    reg.flush();
    EXPECT_EQ(raw_db(db_path()).text("SELECT group_concat(status) FROM (SELECT status FROM orders ORDER BY uid)"),
              "Inactive,Filled,PendingSubmit,Submitted,PendingSubmit,Cancelled");
    EXPECT_TRUE(reg.settle_unlisted_at_start(1, {}).size() == 1);  // only uid 3 is left from before the start
}

// The broker replays the executions of the day before it lists the working orders: a copy that filled, or filled
// in part and ended, while the copier was down takes those fills at the start and is still settled, as "Filled"
// when they cover it. A copy sent or reported on by a status in this run is not, fills or not.
TEST_F(OrderRegistryStore, ACopyThatEndedWhileTheCopierWasDownIsSettledWithTheFillsReplayedAtTheStart) {
    {
        order_registry first(quick());
        ASSERT_TRUE(first.open(db_path()));
        for (int64_t uid : {1, 2, 3}) ASSERT_TRUE(first.record_sent(copy_row(uid, 1, 11, 100 + uid)));
        first.close();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(reg.on_open_order({1, 3, "Submitted", 0, 10, 5000, 0, 0, 0}), routing::report_outcome::booked);
    ASSERT_TRUE(reg.record_sent(copy_row(4, 1, 11, 104)));  // sent in this run
    const struct {
        int64_t uid;
        double shares;
    } replayed[] = {{1, 10}, {2, 4}, {3, 2}, {4, 3}};
    for (const auto& f : replayed)
        ASSERT_EQ(reg.on_fill({1, "r" + std::to_string(f.uid), f.uid, f.shares, 5000, "DU0001"}),
                  routing::report_outcome::booked)
            << f.uid;
    std::string got;
    for (const auto& r : reg.settle_unlisted_at_start(1, {})) got += std::to_string(r.uid) + ":" + r.status + " ";
    EXPECT_EQ(got, "1:Filled 2:Inactive ");
    EXPECT_TRUE(reg.is_settled(1));
    EXPECT_TRUE(reg.is_settled(2));
    EXPECT_FALSE(reg.is_settled(3));
    EXPECT_FALSE(reg.is_settled(4));
    EXPECT_EQ(reg.net_filled(1, 101), 10);
    EXPECT_EQ(reg.net_filled(1, 102), 4);
}

// A deleted target's rows leave its id: a target given the id later finds nothing booked there, neither at once
// nor after a restart, while the rows themselves stay (as the retired id) with their fills.
TEST_F(OrderRegistryStore, ADeletedTargetsRowsNoLongerCountForItsIdAlsoAfterARestart) {
    const int64_t conid = 495512557;
    const auto nothing_at_3 = [&](order_registry& reg, const char* when) {
        bool has_entry = true;
        EXPECT_EQ(reg.net_filled(3, 101, has_entry), 0) << when;
        EXPECT_FALSE(has_entry) << when;
        EXPECT_EQ(reg.net_filled_by_ticket(3, 101), 0) << when;
        EXPECT_EQ(reg.net_filled_by_source(3, 11, conid), 0) << when;
        int64_t last_change = 0;
        EXPECT_EQ(reg.net_filled_in_account(3, conid, "DU0001", last_change), 0) << when;
        EXPECT_EQ(reg.state_of(3, 101, "entry"), order_registry::key_state::none) << when;
        EXPECT_EQ(reg.state_of(3, 101, "stoploss"), order_registry::key_state::none) << when;
        std::vector<int64_t> legs;
        reg.live_bracket_tickets(3, conid, legs);
        EXPECT_TRUE(legs.empty()) << when;
        std::vector<order_row> entries;
        reg.entries_of_position(3, 101, entries);
        EXPECT_TRUE(entries.empty()) << when;
        std::vector<order_registry::net_position> nets;
        reg.net_positions_of_source(11, nets);
        ASSERT_EQ(nets.size(), 1u) << when;
        EXPECT_EQ(nets[0].target_id, 4) << when << ": the other target keeps its own";
        EXPECT_EQ(nets[0].net, 5) << when;
    };
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        ASSERT_TRUE(reg.record_sent(copy_row(1, 3, 11, 101)));
        ASSERT_EQ(reg.on_fill({3, "e1", 1, 10, 5000, "DU0001"}), routing::report_outcome::booked);
        ASSERT_TRUE(reg.record_sent(copy_row(2, 3, 11, 101, "stoploss", "SELL")));
        ASSERT_TRUE(reg.record_sent(copy_row(4, 4, 11, 101)));
        ASSERT_EQ(reg.on_fill({4, "e4", 4, 5, 5000, "DU0001"}), routing::report_outcome::booked);
        reg.reserve(copy_row(0, 3, 11, 102));  // planned, not sent
        EXPECT_EQ(reg.net_filled(3, 101), 10);
        EXPECT_EQ(reg.retire_target(0), 0);

        EXPECT_EQ(reg.retire_target(3), 3);
        nothing_at_3(reg, "at once");
        EXPECT_EQ(reg.state_of(3, 102, "entry"), order_registry::key_state::none) << "the planned row left too";
        order_row row;
        ASSERT_TRUE(reg.find_uid(1, row));
        EXPECT_EQ(row.target_id, -3);
        EXPECT_EQ(row.filled, 10);
        EXPECT_EQ(row.status, "Cancelled");
        EXPECT_TRUE(reg.is_settled(2));
        EXPECT_EQ(reg.on_open_order({3, 2, "Submitted", 0, 1, 0, 4990, 0, 0}), routing::report_outcome::foreign)
            << "a report of a target now under the id does not reach the old rows";
        EXPECT_FALSE(reg.reserve(copy_row(0, 3, 11, 101))) << "the new target's copy is planned afresh";
        EXPECT_EQ(reg.retire_target(3), 1) << "what was booked for the id since goes the same way";
        reg.close();
    }
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(target_id || ':' || status) FROM (SELECT * FROM orders ORDER BY uid)"),
              "-3:Cancelled,-3:Cancelled,4:PendingSubmit");
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    nothing_at_3(reg, "after a restart");
    EXPECT_EQ(reg.size(), 3u);
}

// A deleted target's filled copies are no longer another target's in the account: a target made later for the same
// account (under the old id or another) has its closes checked against the account as if it were alone there.
TEST_F(OrderRegistryStore, ADeletedTargetsFillsNoLongerShareItsAccountAlsoAfterARestart) {
    const int64_t conid = 495512557;
    const auto alone = [&](order_registry& reg, const char* when) {
        EXPECT_FALSE(reg.account_shared(3, conid, "DU0001")) << when;
        EXPECT_FALSE(reg.account_shared(5, conid, "DU0001")) << when;
    };
    {
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        ASSERT_TRUE(reg.record_sent(copy_row(1, 3, 11, 101)));
        ASSERT_EQ(reg.on_fill({3, "e1", 1, 10, 5000, "DU0001"}), routing::report_outcome::booked);
        ASSERT_TRUE(reg.account_shared(5, conid, "DU0001")) << "while target 3 is configured";
        EXPECT_EQ(reg.retire_target(3), 1);
        alone(reg, "at once");
        reg.close();
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    alone(reg, "after a restart");
}

// The target's configuration is deleted right after its rows are retired: orders.db holds the move by then, or a
// crash before the writer got to it, with a new target under the id, gave that target the deleted one's fills. The
// writer here gathers for long, as a busy copier's may be behind.
TEST_F(OrderRegistryStore, RetiringATargetReturnsOnceOrdersDbHoldsTheMove) {
    order_registry::options slow = quick();
    slow.gather_ms = 3000;
    order_registry reg(slow);
    ASSERT_TRUE(reg.open(db_path()));
    ASSERT_TRUE(reg.record_sent(copy_row(1, 3, 11, 101)));
    ASSERT_EQ(reg.on_fill({3, "e1", 1, 10, 5000, "DU0001"}), routing::report_outcome::booked);
    reg.flush();
    raw_db raw(db_path());
    ASSERT_EQ(raw.text("SELECT group_concat(target_id) FROM orders"), "3");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reg.retire_target(3), 1);
    EXPECT_EQ(raw.text("SELECT group_concat(target_id) FROM orders"), "-3");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000)) << "not the gathering";
    reg.close();
}

// Takes write access to a file away from this process: its rights, and, when the tests run as root (whom rights do
// not stop), root's own powers until `writable` gives them back.
class read_only_file {
public:
    read_only_file(const std::string& path, const std::string& folder) : path_(path) {
        chmod(path_.c_str(), 0444);
        if (geteuid() == 0) {
            chmod(folder.c_str(), 0777);
            as_nobody_ = seteuid(65534) == 0;
        }
    }
    ~read_only_file() { writable(); }
    bool effective() const { return geteuid() != 0; }
    void writable() {
        if (as_nobody_) as_nobody_ = seteuid(0) != 0;
        chmod(path_.c_str(), 0600);
    }

private:
    std::string path_;
    bool as_nobody_ = false;
};

TEST_F(OrderRegistryStore, ReadOnlyFileKeepsTheChangesWithOneLineAndWritesThemOnceWritable) {
    {
        order_registry first(quick());
        ASSERT_TRUE(first.open(db_path()));
        first.record_sent(copy_row(1, 1, 11, 100));
        first.close();
    }
    read_only_file ro(db_path(), tmp.str());
    if (!ro.effective()) GTEST_SKIP() << "this process cannot give up its write access";
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    reg.record_sent(copy_row(2, 1, 11, 101));
    reg.on_fill({1, "x1", 1, 5, 10.5, ""});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several retries
    reg.record_sent(copy_row(3, 1, 11, 102));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shown("orders.db refuses writes"), 1);
    ro.writable();
    reg.flush();
    raw_db raw(db_path());
    EXPECT_EQ(raw.text("SELECT group_concat(uid) FROM (SELECT uid FROM orders ORDER BY uid)"), "1,2,3");
    EXPECT_EQ(raw.text("SELECT exec_id FROM fills"), "x1");
    EXPECT_EQ(shown("orders.db refuses writes"), 1);
    EXPECT_EQ(shown("orders.db takes writes again"), 1);
}

TEST_F(OrderRegistryStore, APlacingRowTheFileRefusesIsKeptAndWrittenOnceWritable) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    read_only_file ro(db_path(), tmp.str());
    if (!ro.effective()) GTEST_SKIP() << "this process cannot give up its write access";
    order_registry reg(committing());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_FALSE(reg.record_placing(copy_row(8, 1, 11, 100)));
    EXPECT_FALSE(reg.record_placing(copy_row(9, 1, 11, 101)));  // during the outage: queued at once
    EXPECT_EQ(shown("orders.db refuses writes"), 1);
    ro.writable();
    reg.flush();
    EXPECT_EQ(raw_db(db_path()).text("SELECT group_concat(uid) FROM (SELECT uid FROM orders ORDER BY uid)"), "8,9");
}

// The rows of placements among the changes a long outage gave up are still in the placing journal: it is then no
// longer emptied, and the next start takes them into orders.db.
TEST_F(OrderRegistryStore, PlacingRowsGivenUpInALongOutageComeBackFromTheJournalAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    std::filesystem::remove(db_path() + "-placing");  // made anew by the registry below, as the user it runs as
    {
        read_only_file ro(db_path(), tmp.str());
        if (!ro.effective()) GTEST_SKIP() << "this process cannot give up its write access";
        order_registry::options o = quick();
        o.backlog_limit = 10;
        order_registry reg(o);
        ASSERT_TRUE(reg.open(db_path()));
        std::vector<order_row> placing;
        for (int64_t uid = 1; uid <= 5; ++uid) placing.push_back(copy_row(uid, 1, 11, uid));
        ASSERT_TRUE(reg.record_placing(std::move(placing)));
        for (int64_t uid = 100; uid < 130; ++uid) reg.record_sent(copy_row(uid, 2, 11, uid));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_GE(shown("oldest kept change(s) are LOST"), 1);
        ro.writable();
        reg.flush();
        reg.close();
        EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM orders WHERE uid <= 5"), 0);
    }
    order_registry reg(quick());
    ASSERT_TRUE(reg.open(db_path()));
    EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM orders WHERE uid <= 5"), 5);
    order_row r;
    EXPECT_TRUE(reg.find_uid(3, r));
}

// Past the backlog limit the oldest kept changes go, never newer ones: what is written once the file takes writes
// again is the newest run of changes, in the order they were made (a fill after its row's first booking).
TEST_F(OrderRegistryStore, ALongOutageGivesUpTheOldestChangesAndKeepsTheRestInOrder) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    read_only_file ro(db_path(), tmp.str());
    if (!ro.effective()) GTEST_SKIP() << "this process cannot give up its write access";
    order_registry::options o = quick();
    o.backlog_limit = 100;
    order_registry reg(o);
    ASSERT_TRUE(reg.open(db_path()));
    constexpr int64_t count = 250;
    for (int64_t uid = 1; uid <= count; ++uid) {
        reg.record_sent(copy_row(uid, 1, 11, uid));
        if (uid % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));  // retries in between
    }
    reg.on_fill({1, "last", count, 5, 10.5, ""});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(shown("oldest kept change(s) are LOST"), 1);
    ro.writable();
    reg.flush();
    raw_db raw(db_path());
    const int64_t written = raw.integer("SELECT COUNT(*) FROM orders");
    EXPECT_GT(written, 50);
    EXPECT_LE(written, 101);
    EXPECT_EQ(raw.integer("SELECT MIN(uid) FROM orders"), count - written + 1) << "the newest changes, none skipped";
    EXPECT_EQ(raw.integer("SELECT MAX(uid) FROM orders"), count);
    EXPECT_EQ(raw.text("SELECT exec_id FROM fills"), "last");
    EXPECT_EQ(raw.integer("SELECT filled FROM orders WHERE uid=250"), 5) << "the fill is written after its row";
}

TEST_F(OrderRegistryStore, CloseWhileTheFileRefusesWritesEndsWithTheLossLine) {
    ASSERT_NO_FATAL_FAILURE(create_file());
    {
        read_only_file ro(db_path(), tmp.str());
        if (!ro.effective()) GTEST_SKIP() << "this process cannot give up its write access";
        order_registry reg(quick());
        ASSERT_TRUE(reg.open(db_path()));
        for (int64_t uid : {1, 2, 3}) reg.record_sent(copy_row(uid, 1, 11, uid));
        reg.close();
        EXPECT_EQ(shown("still refuses writes at close"), 1);
        EXPECT_EQ(shown("3 change(s) are LOST"), 1);
    }
    EXPECT_EQ(raw_db(db_path()).integer("SELECT COUNT(*) FROM orders"), 0);
}

}  // namespace
