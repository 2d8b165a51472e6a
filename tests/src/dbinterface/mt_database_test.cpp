#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "liball/std/log_qv.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "tests/src/dbinterface/old_orders_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using text = gtstring<char>;

struct orders_db : ::testing::Test {
    vlx_test::temp_dir dir;
    std::unique_ptr<zorbex_mt_database> db = std::make_unique<zorbex_mt_database>(nullptr, text(dir.str()), 1000);
    std::string one(const std::string& sql) { return db->select_single_str(text(sql), false).str(); }
    void targets(std::vector<int> ids, int current) {
        db->targets({[ids] { return ids; }, [current] { return current; }});
    }
};

TEST_F(orders_db, NameFromTheAdvisorsTextsStaysInTheDataFolder) {
    struct {
        const char* company;
        const char* account;
        const char* stem;
    } cases[] = {
        {"Example Broker Ltd.", "5012345", "MT5_Example Broker Ltd._5012345"},
        {"A/B Ltd.", "7", "MT5_A_B Ltd._7"},
        {"../x", "..", "MT5_.._x_.."},
        {"a\\b", "/etc/passwd", "MT5_a_b__etc_passwd"},
    };
    for (const auto& c : cases) {
        zorbex_mt_database one_db(nullptr, text(dir.str()), 1000);
        const text name = zorbex_mt_database::database_name(5, text(c.company), text(c.account));
        EXPECT_EQ(name.str(), c.stem);
        ASSERT_TRUE(one_db.initialize_db(name));
        EXPECT_EQ(fs::path(one_db.get_path().str()).parent_path(), dir.path()) << c.company;
        EXPECT_TRUE(fs::exists(dir / (std::string(c.stem) + ".zorbdb")));
    }
}

TEST_F(orders_db, NewFileGetsBothTablesAtVersion14) {
    ASSERT_TRUE(db->initialize_db(text("MT5_new")));
    EXPECT_EQ(one("PRAGMA user_version"), "14");
    EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name IN ('orders','executions')"), "2");
    ASSERT_TRUE(db->initialize_db(text("MT5_new")));  // again: nothing changes, the version is not lowered
    EXPECT_EQ(one("PRAGMA user_version"), "14");
}

TEST_F(orders_db, OlderFilesAreUpgradedKeepingTheirRows) {
    struct {
        int version;
        std::vector<int> targets;
        std::string order_targets;
    } cases[] = {
        {5, {7}, "7,7"},        // one target: the history is assigned to it
        {8, {1, 2, 3}, "0,0"},  // several: it stays unassigned
        {13, {7}, "4"},         // already per target: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string stem = "MT4_v" + std::to_string(c.version);
        vlx_test::old_orders_file((dir / (stem + ".zorbdb")).string(), c.version);
        auto upgraded = std::make_unique<zorbex_mt_database>(nullptr, text(dir.str()), 1000);
        std::swap(db, upgraded);
        targets(c.targets, 0);
        ASSERT_TRUE(db->initialize_db(text(stem)));
        EXPECT_EQ(one("PRAGMA user_version"), "14");
        EXPECT_EQ(one("SELECT group_concat(target_id) FROM (SELECT target_id FROM orders ORDER BY ticket)"),
                  c.order_targets);
        EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name IN ('commands','ticket_trans')"), "0");
        EXPECT_EQ(one("SELECT count(*) FROM pragma_table_info('executions') WHERE name IN ('price_diff','costs_diff',"
                      "'target_id')"),
                  "3");
        if (c.version <= 12) {
            EXPECT_EQ(one("SELECT group_concat(ticket || action || filled) FROM orders"), "100BUY3,101SELL1");
            // The rebuilt table has the new key: the same ticket may now exist once per target.
            EXPECT_EQ(db->execute(text("INSERT INTO orders (ticket, target_id) VALUES ('100', 99)")), 0);
        }
    }
}

TEST_F(orders_db, FailedUpgradeRollsBackAndKeepsTheVersion) {
    const std::string path = (dir / "MT4_bad.zorbdb").string();
    vlx_test::old_orders_file(path, 8);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    // An orders table with one column too few cannot be copied into the new layout.
    ASSERT_EQ(sqlite3_exec(h, "ALTER TABLE orders DROP COLUMN mt_positions", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    EXPECT_FALSE(db->initialize_db(text("MT4_bad")));
    EXPECT_EQ(one("PRAGMA user_version"), "8");
    EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE name='mt5_positions'"), "1");
    EXPECT_EQ(one("SELECT count(*) FROM orders"), "2");
}

TEST_F(orders_db, WriterAppliesQueuedStatementsInOrderBeforeItStops) {
    ASSERT_TRUE(db->initialize_db(text("MT5_w")));
    {
        std::lock_guard<std::recursive_mutex> hold(db->db_lock());  // the writer waits: all five form one batch
        for (int i = 1; i <= 5; ++i)
            db->queue_write(text("INSERT INTO executions (execid, shares) VALUES (?, ?)"), {"x" + std::to_string(i), i},
                            text());
        db->queue_write(text("UPDATE executions SET shares = shares * 10 WHERE execid = ?"), {"x5"}, text());
    }
    db->stop_writer();
    EXPECT_EQ(db->pending_writes(), 0u);
    EXPECT_EQ(one("SELECT group_concat(shares) FROM (SELECT shares FROM executions ORDER BY execid)"), "1,2,3,4,50");
}

TEST_F(orders_db, BatchThatCannotBeWrittenIsKeptAndRetried) {
    const fs::path sub = dir / "gone";
    fs::create_directory(sub);
    zorbex_mt_database store(nullptr, text(sub.string()), 1000);
    ASSERT_TRUE(store.initialize_db(text("MT5_r")));
    store.close();
    fs::remove_all(sub);  // the folder vanished: the file cannot be opened
    store.queue_write(text("INSERT INTO executions (execid) VALUES (?)"), {"kept"}, text("kept"));
    store.flush_writes();  // the writer takes it, fails and puts it back; its key stays pending meanwhile
    EXPECT_TRUE(store.order_in_db(text("kept"), false));
    {
        std::lock_guard<std::recursive_mutex> hold(store.db_lock());  // the retry waits for the schema
        fs::create_directory(sub);
        ASSERT_TRUE(store.initialize_db(text("MT5_r")));
    }
    store.stop_writer();
    EXPECT_EQ(store.select_single_str(text("SELECT execid FROM executions"), false).str(), "kept");
}

// Waits up to ten seconds for the condition.
template <typename F>
bool eventually(F&& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// An order queued while another batch is being written stays pending once that batch is in, so its next change is
// an UPDATE. A batch whose statement fails for another reason than an existing row is rolled back, kept, logged once
// (statement and key, no values) and counted, and goes in once the cause is gone.
TEST_F(orders_db, ChangeQueuedDuringABatchBecomesAnUpdateAndAFailedBatchIsKept) {
    const fs::path log_file = dir.path() / "mt.log";
    auto log = std::make_shared<qv_log>(text(log_file.string()), false, 0, 0x14, 6);
    zorbex_mt_database store(log, text(dir.str()), 1000);
    ASSERT_TRUE(store.initialize_db(text("MT5_q")));
    auto one_of = [&](const char* sql) {
        std::lock_guard<std::recursive_mutex> hold(store.db_lock());
        return store.select_single_str(text(sql), false).str();
    };
    {
        // Orders of ticket B cannot be written for now, as a file that refuses them would.
        std::lock_guard<std::recursive_mutex> hold(store.db_lock());
        ASSERT_EQ(store.execute(text("CREATE TRIGGER hold BEFORE INSERT ON orders WHEN NEW.ticket='B' "
                                     "BEGIN SELECT RAISE(ABORT, 'held'); END")),
                  0);
    }
    mt_order_row a, b;
    a.ticket = text("A");
    a.action = text("BUY");
    b.ticket = text("B");
    b.action = text("SELL");
    b.limitprice = 1.5;
    {
        std::lock_guard<std::recursive_mutex> hold(store.db_lock());
        ASSERT_TRUE(store.order2db(&a, false));
        ASSERT_TRUE(eventually([&] { return store.pending_writes() == 0; })) << "the writer takes A's batch";
        ASSERT_TRUE(store.order2db(&b, false));  // queued while A's batch waits to be written
    }
    ASSERT_TRUE(eventually([&] { return one_of("SELECT count(*) FROM orders WHERE ticket='A'") == "1"; }));
    ASSERT_TRUE(eventually([&] { return store.write_failures() >= 1; })) << "B's batch fails and is kept";
    EXPECT_EQ(one_of("SELECT count(*) FROM orders WHERE ticket='B'"), "0");
    EXPECT_TRUE(store.order_in_db(text("B"), false)) << "B's INSERT is still on its way";

    b.limitprice = 2.5;
    ASSERT_TRUE(store.order2db(&b, false));  // the next change follows the kept INSERT as an UPDATE
    {
        std::lock_guard<std::recursive_mutex> hold(store.db_lock());
        ASSERT_EQ(store.execute(text("DROP TRIGGER hold")), 0);
    }
    store.stop_writer();
    EXPECT_EQ(one_of("SELECT count(*) || '|' || limitprice FROM orders WHERE ticket='B'"), "1|2.5");

    log->close_log();
    const std::string lines = vlx_test::slurp(log_file);
    const std::string said = "batch of 1 statements rolled back and kept for the next round: statement failed";
    EXPECT_NE(lines.find(said), std::string::npos) << lines;
    EXPECT_EQ(lines.find(said), lines.rfind(said)) << "said once per run of failures\n" << lines;
    EXPECT_NE(lines.find("insert into orders (ticket,"), std::string::npos) << lines;
    EXPECT_NE(lines.find("key <B>"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("SELL"), std::string::npos) << "no values in the log\n" << lines;
}

TEST_F(orders_db, StatusChangesOfANewOrderBecomeInsertThenUpdate) {
    ASSERT_TRUE(db->initialize_db(text("MT5_o")));
    targets({3}, 3);
    mt_order_row o;
    o.ticket = text("500\"'; DROP TABLE orders;--");
    o.action = text("BUY");
    o.orderstatus = 2;
    o.target_id = 3;
    {
        std::lock_guard<std::recursive_mutex> hold(db->db_lock());
        ASSERT_TRUE(db->order2db(&o, true));
        o.orderstatus = 9;
        o.filled = 4;
        ASSERT_TRUE(db->order2db(&o, true));
    }
    db->stop_writer();
    EXPECT_EQ(one("SELECT ticket || '|' || orderstatus || '|' || filled || '|' || target_id FROM orders"),
              o.ticket.str() + "|9|4|3");
    EXPECT_EQ(db->ticket_to_order_status(o.ticket, false), 9);

    mt_order_row empty;
    empty.orderstatus = 5;
    empty.target_id = 3;
    EXPECT_FALSE(db->order2db(&empty, true));
    EXPECT_EQ(db->status_cache_key(text("")).str(), "3#");
    EXPECT_EQ(db->ticket_to_order_status(text(""), false), 5);
}

// One source ticket copied to two targets has a row per target. The second target's order comes while the first
// one's INSERT is still queued: that INSERT marks only the first target's row as on its way, so the second row is
// inserted too and its later changes land on it.
TEST_F(orders_db, ATicketQueuedForOneTargetIsStillInsertedForTheNext) {
    ASSERT_TRUE(db->initialize_db(text("MT5_two")));
    targets({1, 2}, 1);
    mt_order_row first;
    first.ticket = text("100");
    first.action = text("BUY");
    first.orderstatus = 2;
    first.target_id = 1;
    mt_order_row second = first;
    second.target_id = 2;
    {
        std::lock_guard<std::recursive_mutex> hold(db->db_lock());  // one burst: nothing is written meanwhile
        ASSERT_TRUE(db->order2db(&first, false));
        ASSERT_TRUE(db->order2db(&second, false));
        second.orderstatus = 9;
        second.filled = 5;
        ASSERT_TRUE(db->order2db(&second, true));
    }
    db->stop_writer();
    EXPECT_EQ(one("SELECT group_concat(target_id || '|' || orderstatus || '|' || filled) FROM "
                  "(SELECT * FROM orders WHERE ticket='100' ORDER BY target_id)"),
              "1|2|0,2|9|5");
}

// A change to a row already in the file is an UPDATE also when the row's target is not the current one: as an INSERT
// it would meet the existing row and be passed over, and the change would be lost.
TEST_F(orders_db, AChangeToAWrittenRowOfAnotherTargetIsAnUpdate) {
    ASSERT_TRUE(db->initialize_db(text("MT5_t")));
    targets({1}, 0);
    mt_order_row o;
    o.ticket = text("700");
    o.action = text("BUY");
    o.limitprice = 1.5;
    o.target_id = 1;
    ASSERT_TRUE(db->order2db(&o, false));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::recursive_mutex> hold(db->db_lock());
        return one("SELECT count(*) FROM orders WHERE ticket='700'") == "1";
    }));
    o.limitprice = 2.5;
    o.orderstatus = 9;
    ASSERT_TRUE(db->order2db(&o, true));
    db->stop_writer();
    EXPECT_EQ(one("SELECT count(*) || '|' || orderstatus || '|' || limitprice FROM orders WHERE target_id=1"), "1|9|2.5");
}

TEST_F(orders_db, ExecutionIsBookedOncePerId) {
    ASSERT_TRUE(db->initialize_db(text("MT5_e")));
    qv_zorb_execution e;
    e.ticket = text("100");
    e.execid = text("0001.abc'");
    e.buy = false;
    e.shares = 2;
    e.price = 10.5;
    e.mt_price = 10.0;
    e.factor = 100;  // no contract known: multiplier 1
    e.mt_account = text("acc");
    EXPECT_TRUE(db->execution2db(&e, true));
    EXPECT_FALSE(db->execution2db(&e, true));  // while its row is queued
    db->flush_writes();
    EXPECT_FALSE(db->execution2db(&e, true));  // once it is written
    EXPECT_EQ(one("SELECT count(*) || '|' || price_diff || '|' || costs_diff || '|' || side FROM executions"),
              "1|0.0|100.0|-1");
    EXPECT_DOUBLE_EQ(db->CostsSave(text("acc")), 100.0);
    EXPECT_DOUBLE_EQ(db->CostsSave(text("other")), 0.0);
}

TEST_F(orders_db, SignedSumsFollowTheTargetFilter) {
    ASSERT_TRUE(db->initialize_db(text("MT5_s")));
    ASSERT_EQ(db->execute(text("INSERT INTO orders (ticket, positionid, action, filled, ordersize, target_id) VALUES "
                               "('100','9','BUY',5,5,0),('100_t','9','SELL',2,2,3),('100_c','9','SELL',1,1,4),"
                               "('1000','9','BUY',50,50,3);"
                               "INSERT INTO executions (ticket, positionid, shares, side, execid, target_id) VALUES "
                               "('100','9',5,1,'a',0),('100_s','9',2,-1,'b',3),('100_c','9',1,-1,'c',4)")),
              0);
    targets({3}, 3);  // one target: its rows and the unassigned ones
    EXPECT_EQ(db->sum_signed_filled_shares_ticket(100), 3.0);
    EXPECT_EQ(db->sum_signed_filled_shares_posid(9), 53.0);
    EXPECT_EQ(db->sum_signed_filled_shares_ticket_exec(100), 3.0);
    EXPECT_EQ(db->sum_signed_filled_shares_posid_exec(9), 3.0);
    EXPECT_EQ(db->signed_shares_sum_executed_by_positionid(9, false, true), 2.0);
    targets({3, 4}, 3);  // several: only this target's rows
    EXPECT_EQ(db->sum_signed_filled_shares_ticket(100), -2.0);
    EXPECT_EQ(db->sum_signed_filled_shares_ticket_exec(100), -2.0);
    EXPECT_EQ(db->signed_shares_sum_executed_by_positionid(9, true, false), 0.0);
    bool sell = false;
    int size = 0;
    EXPECT_TRUE(db->get_ticket_info(1000, sell, size));
    EXPECT_FALSE(sell);
    EXPECT_EQ(size, 50);
    EXPECT_EQ(db->mt5_update_posid_from_ticket(0, 5), -1);
}

// The fallback sums of a ticket's or a position's fills run for every close the order book cannot size: they must
// not read every execution the source ever had.
TEST_F(orders_db, FillSumsReadThroughAnIndex) {
    ASSERT_TRUE(db->initialize_db(text("MT5_i")));
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "MT5_i.zorbdb").string().c_str(), &h), SQLITE_OK);
    for (const char* sql : {"SELECT sum(shares*side) FROM executions WHERE ticket in ('1','1_t','1_s','1_c') "
                            "AND target_id=3",
                            "SELECT sum(shares*side) FROM executions WHERE positionid='9' AND target_id IN (0,3)",
                            "SELECT sum(filled) FROM orders WHERE positionid='9' AND action='BUY' AND target_id=3"}) {
        SCOPED_TRACE(sql);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &st, nullptr),
                  SQLITE_OK);
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        sqlite3_finalize(st);
        EXPECT_NE(plan.find("USING INDEX"), std::string::npos) << plan;
    }
    sqlite3_close(h);
}

// A sum whose query fails answers no value, never 0 or the buys alone; a sum over no rows is 0.
TEST_F(orders_db, FailedSumsAnswerNoValue) {
    ASSERT_TRUE(db->initialize_db(text("MT5_f")));
    EXPECT_EQ(db->sum_signed_filled_shares_posid(5), 0.0);
    EXPECT_EQ(db->sum_signed_filled_shares_ticket_exec(5), 0.0);
    ASSERT_EQ(db->execute(text("INSERT INTO orders (ticket, positionid, action, filled, target_id) VALUES "
                               "('5','5','BUY',4,0)")),
              0);
    EXPECT_EQ(db->sum_signed_filled_shares_posid(5), 4.0);
    ASSERT_EQ(db->execute(text("ALTER TABLE orders RENAME COLUMN filled TO filled_gone; DROP TABLE executions")), 0);
    EXPECT_EQ(db->sum_signed_filled_shares_posid(5), std::nullopt);
    EXPECT_EQ(db->sum_signed_filled_shares_ticket(5), std::nullopt);
    EXPECT_EQ(db->sum_signed_filled_shares_posid_exec(5), std::nullopt);
    EXPECT_EQ(db->sum_signed_filled_shares_ticket_exec(5), std::nullopt);
    EXPECT_EQ(db->signed_shares_sum_executed_by_positionid(5, true, true), std::nullopt);
}

TEST_F(orders_db, VirtualFillBooksOrderOnceAndAnExecution) {
    ASSERT_TRUE(db->initialize_db(text("MT5_v")));
    EXPECT_FALSE(db->InsertVirtualExecution(0, 1, true, 1.0, text("EURUSD"), text("a"), 0));
    EXPECT_TRUE(db->InsertVirtualExecution(77, 3, false, 1.1, text("EURUSD"), text("a"), 0));
    EXPECT_TRUE(db->InsertVirtualOrder(77, 3, false, text("EURUSD"), 9));  // cached: nothing written
    EXPECT_EQ(one("SELECT count(*) || action || orderstatus FROM orders"), "1SELL9");
    EXPECT_EQ(db->sum_signed_filled_shares_posid_exec(77), -3.0);
    EXPECT_EQ(db->ticketi_to_order_status(77), 9);
    ASSERT_EQ(db->execute(text("INSERT INTO orders (ticket, positionid) VALUES ('78_t', '0'), ('78', '5')")), 0);
    EXPECT_EQ(db->mt5_update_posid_from_ticket(78, 88), 1);
    EXPECT_EQ(one("SELECT group_concat(ticket || '=' || positionid) FROM orders WHERE ticket LIKE '78%'"),
              "78_t=88,78=5");
}

}  // namespace
