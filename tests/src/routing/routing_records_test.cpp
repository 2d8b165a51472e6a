// The routing records on real files: ignored, excluded and deferred, refused orders, and the copy log they feed.
#include <climits>

#include "src/routing/records/copylog.h"
#include "src/routing/records/excluded.h"
#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"
#include "src/routing/links/tws_codes.h"
#include "tests/src/routing/routing_fixture.h"

namespace {

using vlx_test::raw_db;

// The top bit is set, so the id is negative as a signed 64-bit number, which is how SQLite stores
// integers. It must come back unchanged from the files.
constexpr long long top_bit_source = static_cast<long long>(0x8000000000000ABCULL);
// The tests count how often the view hears this event: once for a new key, a changed reason or
// code, or a withdrawn refusal, and not for a plain repeat.
constexpr int routing_event = 23;

// The records and the copy log are reached through free functions and shared by the whole process,
// so each test has to start and end with them reset. The files come from the base fixture.
class RoutingRecords : public vlx_test::app_fixture {
protected:
    void SetUp() override {
        app_fixture::SetUp();
        // Rows left by an earlier test would otherwise be counted in this one.
        routing::copylog_clear();
    }
    // The closes run for each test, including those that opened no file, and come before the base
    // fixture is taken down. Installing nullptr takes fixture_codes out again, so that no later
    // test classifies by it.
    void TearDown() override {
        routing::ignored_close();
        routing::excluded_close();
        routing::rejected_close();
        routing::tws_codes::install(nullptr);
        app_fixture::TearDown();
    }
    // Reading through copylog_all also empties the queue that copylog_drain serves, so a test that
    // wants the undelivered rows must drain before calling this.
    std::vector<routing::copylog_row> copy_log() {
        std::vector<routing::copylog_row> rows;
        routing::copylog_all(rows);
        return rows;
    }
    // The ignored entry of a key, or an empty one.
    routing::ignored_row ignored_entry(long long source, long long ticket) {
        std::vector<routing::ignored_row> all;
        routing::ignored_all(all);
        for (const auto& e : all)
            if (e.source_id == source && e.ticket == ticket) return e;
        return {};
    }
};

// Follows one key, a source and ticket, through its life. ignore_note returns true when the key is
// new or its reason changed; a repeat returns false and raises the hits.
TEST_F(RoutingRecords, IgnoredNotesCountHitsLogNewReasonsAndSurviveARestart) {
    ASSERT_TRUE(routing::ignored_open(file("ignored.db")));
    // Long enough to show any cut made by a fixed-size buffer: the copy log and the reloaded entry
    // must both give it back whole.
    const std::string detail(2000, 'd');
    EXPECT_FALSE(routing::ignore_note(0, "x", 1, "S", routing::no_route, 1, nullptr));  // no source
    EXPECT_TRUE(routing::ignore_note(top_bit_source, "O'Reilly's EA", 4001, "EURUSD", routing::symbol_unmapped, 3,
                                     detail.c_str()));
    EXPECT_FALSE(routing::ignore_note(top_bit_source, "O'Reilly's EA", 4001, "EURUSD", routing::symbol_unmapped, 3,
                                      detail.c_str()));
    EXPECT_EQ(shown("[IGNORED] O'Reilly's EA ticket 4001 EURUSD: NOT copied - symbol_unmapped (target 3): ddd"), 1);
    EXPECT_EQ(view.events(routing_event), 1);
    const auto first = ignored_entry(top_bit_source, 4001);
    EXPECT_EQ(first.hits, 2);
    // Times are kept in milliseconds but cut to whole seconds.
    EXPECT_EQ(first.first_ms % 1000, 0);
    auto rows = copy_log();
    // The copy log takes a row for the repeat too, while the log line and the view's event came
    // once. The note without a source left no row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, 3);
    EXPECT_EQ(rows[0].what, "ERROR");
    EXPECT_EQ(rows[0].message, "NOT copied - symbol not in the mapping (symbol_unmapped): " + detail + ". " +
                                   routing::ignore_reason_help(routing::symbol_unmapped));

    // A new reason on a known key is news again (true, a second event), but the entry goes on:
    // first_ms stays and the hits run on to 3.
    EXPECT_TRUE(routing::ignore_note(top_bit_source, "O'Reilly's EA", 4001, "EURUSD", routing::size_zero, 3, ""));
    EXPECT_EQ(view.events(routing_event), 2);
    EXPECT_EQ(ignored_entry(top_bit_source, 4001).first_ms, first.first_ms);
    // The word depends on the reason: an unmapped symbol is an ERROR, a size of zero is NOT SENT.
    EXPECT_EQ(copy_log().back().what, "NOT SENT");

    // The file holds what memory holds; after a restart the stored rows replace earlier notes of their keys.
    routing::ignored_close();
    {
        // The braces end this raw connection before the store opens the file again. The
        // apostrophes in the name would break a statement that pasted the text in unquoted.
        raw_db raw(file("ignored.db"));
        EXPECT_EQ(raw.text("SELECT source FROM ignored WHERE ticket=4001"), "O'Reilly's EA");
        EXPECT_EQ(raw.integer("SELECT source_id FROM ignored WHERE ticket=4001"), top_bit_source);
        EXPECT_EQ(raw.integer("SELECT hits FROM ignored WHERE ticket=4001"), 3);
        // Memory never held 41 hits, nor this detail under size_zero, so finding them after the
        // reopen proves that they were read from the file.
        raw.exec("UPDATE ignored SET hits=41, detail='" + detail + "' WHERE ticket=4001");
    }
    // Noted while no file is open, so it lives in memory under the same key. The open must let the
    // stored row win outright: 41 hits rather than 42, and the old name and reason.
    routing::ignore_note(top_bit_source, "before open", 4001, "EURUSD", routing::no_route, 0, "");
    ASSERT_TRUE(routing::ignored_open(file("ignored.db")));
    const auto reloaded = ignored_entry(top_bit_source, 4001);
    EXPECT_EQ(reloaded.hits, 41);
    EXPECT_EQ(reloaded.source, "O'Reilly's EA");
    EXPECT_EQ(reloaded.detail, detail);
    EXPECT_EQ(reloaded.reason, routing::size_zero);

    // The line reports the hits and the last reason before the entry goes.
    routing::ignore_clear(top_bit_source, 4001);
    EXPECT_EQ(shown("copied again after 41 skipped message(s) - the note was size_zero and is removed"), 1);
    // Read over a second connection while the store is still open: the delete reaches the file at
    // once, not at close.
    EXPECT_EQ(raw_db(file("ignored.db")).integer("SELECT COUNT(*) FROM ignored WHERE ticket=4001"), 0);
    routing::ignore_clear(top_bit_source, 4001);  // nothing left: nothing logged
    EXPECT_EQ(shown("copied again after"), 1);
}

TEST_F(RoutingRecords, AFailedWriteIsLoggedOncePerKeyAndMemoryKeepsTheChange) {
    ASSERT_TRUE(routing::ignored_open(file("ignored.db")));
    {
        raw_db raw(file("ignored.db"));
        // The trigger aborts each insert, so the file opens and reads normally while writes to it
        // fail.
        ASSERT_TRUE(
            raw.exec("CREATE TRIGGER refuse_i BEFORE INSERT ON ignored BEGIN SELECT RAISE(ABORT,'full'); END;"));
    }
    // Three failed writes of one key give one log line, and memory still counts 3.
    for (int i = 0; i < 3; ++i) routing::ignore_note(77, "src", 5, "ES", routing::no_route, 0, "");
    EXPECT_EQ(ignored_entry(77, 5).hits, 3);
    EXPECT_EQ(shown("[IGNORED] ignored.db: the entry source 77 ticket 5 could not be written"), 1);
    {
        raw_db raw(file("ignored.db"));
        ASSERT_TRUE(raw.exec("DROP TRIGGER refuse_i;"));
    }
    // The next write that succeeds carries memory's whole count, 3 + 1 = 4, so the failed ones are
    // made up for.
    routing::ignore_note(77, "src", 5, "ES", routing::no_route, 0, "");
    EXPECT_EQ(raw_db(file("ignored.db")).integer("SELECT hits FROM ignored WHERE source_id=77"), 4);
    // Removed so that no later test in this process can meet the note.
    routing::ignore_clear(77, 5);
}

// A value without a table entry, such as 13, reads as "none" instead of indexing past the table.
TEST_F(RoutingRecords, ReasonTextsOfTheTable) {
    EXPECT_STREQ(routing::ignore_reason_name(routing::entries_off), "entries_off");
    EXPECT_STREQ(routing::ignore_reason_label(routing::symbol_no_contract), "symbol in no connector's mapping table");
    EXPECT_STREQ(routing::ignore_reason_name(static_cast<routing::ignore_reason>(13)), "none");
    EXPECT_STREQ(routing::ignore_reason_label(routing::ignore_none), "no reason recorded");
}

TEST_F(RoutingRecords, ExclusionsAndDeferralsSurviveARestart) {
    ASSERT_TRUE(routing::excluded_open(file("excluded.db")));
    // A position id with the top bit set: the log line must print it unsigned, as
    // 9223372036854775809.
    const unsigned long big = 0x8000000000000001UL;
    EXPECT_TRUE(routing::excluded_add(2, top_bit_source, big, "O'Reilly's EA", "ES", "entries were off"));
    EXPECT_FALSE(routing::excluded_add(2, top_bit_source, big, "O'Reilly's EA", "ES", "entries were off"));
    // The target is part of the key: the same position at target 4 is an exclusion of its own with
    // its own reason, while target 0 below is turned away.
    EXPECT_TRUE(routing::excluded_add(4, top_bit_source, big, "O'Reilly's EA", "ES", "not connected"));
    EXPECT_FALSE(routing::excluded_add(0, top_bit_source, 5, "x", "ES", "no target"));
    EXPECT_EQ(
        shown("[EXCLUDED] O'Reilly's EA position 9223372036854775809 ES: NOT placed at target 2 - entries were off"),
        1);
    EXPECT_TRUE(routing::deferred_add(2, top_bit_source, 777, "O'Reilly's EA", "ES"));
    EXPECT_FALSE(routing::deferred_add(2, top_bit_source, 777, "O'Reilly's EA", "ES"));
    // Two exclusions; the deferral is kept apart and not counted here.
    EXPECT_EQ(routing::excluded_count(), 2);

    routing::excluded_close();
    // Closing empties memory, so what is found after the reopen comes from the file.
    EXPECT_FALSE(routing::excluded_contains(2, top_bit_source, big));
    ASSERT_TRUE(routing::excluded_open(file("excluded.db")));
    EXPECT_TRUE(routing::excluded_contains(2, top_bit_source, big));
    std::vector<unsigned long> out;
    routing::excluded_of(4, top_bit_source, out);
    EXPECT_EQ(out, std::vector<unsigned long>{big});
    routing::deferred_of(2, top_bit_source, out);
    EXPECT_EQ(out, std::vector<unsigned long>{777});

    // Removal by position names no target and covers targets 2 and 4 in one call. A repeat finds
    // nothing and logs nothing.
    routing::excluded_remove_position(top_bit_source, big);  // both targets, one line
    EXPECT_EQ(shown("[EXCLUDED] position 9223372036854775809 left the source's book"), 1);
    EXPECT_EQ(routing::excluded_count(), 0);
    routing::excluded_remove_position(top_bit_source, big);
    EXPECT_EQ(shown("left the source's book"), 1);
    routing::deferred_remove_ticket(top_bit_source, 777);
    raw_db raw(file("excluded.db"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM excluded"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM deferred"), 0);
}

// A deleted target's id goes to the next target created: none of its exclusions or deferrals may stay with the id,
// in memory or in the file; the other targets keep theirs.
TEST_F(RoutingRecords, ADeletedTargetsExclusionsAndDeferralsGoWithIt) {
    ASSERT_TRUE(routing::excluded_open(file("excluded.db")));
    EXPECT_TRUE(routing::excluded_add(3, top_bit_source, 11, "EA", "ES", "entries were off"));
    EXPECT_TRUE(routing::excluded_add(4, top_bit_source, 11, "EA", "ES", "entries were off"));
    EXPECT_TRUE(routing::deferred_add(3, top_bit_source, 777, "EA", "ES"));
    // Target 3 now has one exclusion and two deferrals from different sources, the 3 of the log
    // line below. Target 4 shares its position 11 and ticket 778, so a removal by anything but the
    // target would show.
    EXPECT_TRUE(routing::deferred_add(3, 5, 778, "EA", "ES"));
    EXPECT_TRUE(routing::deferred_add(4, 5, 778, "EA", "ES"));

    routing::excluded_remove_target(3);
    EXPECT_EQ(shown("[EXCLUDED] target 3 deleted - its 3 exclusion(s) and deferral(s) are removed"), 1);
    EXPECT_FALSE(routing::excluded_contains(3, top_bit_source, 11));
    EXPECT_TRUE(routing::excluded_contains(4, top_bit_source, 11));
    std::vector<unsigned long> out;
    routing::deferred_of(3, top_bit_source, out);
    EXPECT_TRUE(out.empty());
    routing::deferred_of(4, 5, out);
    EXPECT_EQ(out, std::vector<unsigned long>{778});
    routing::excluded_remove_target(3);
    EXPECT_EQ(shown("[EXCLUDED] target 3 deleted"), 1) << "nothing left: no line";

    routing::excluded_close();
    ASSERT_TRUE(routing::excluded_open(file("excluded.db")));
    EXPECT_FALSE(routing::excluded_contains(3, top_bit_source, 11));
    // out still holds 778 from the call for target 4, so an empty result also shows that
    // deferred_of replaces what the vector held.
    routing::deferred_of(3, 5, out);
    EXPECT_TRUE(out.empty()) << "gone from the file too";
    EXPECT_TRUE(routing::excluded_contains(4, top_bit_source, 11));
}

// A few codes of TWS's table, as the IB layer will install it.
std::optional<routing::tws_codes::entry> fixture_codes(int code) {
    // The first field is the class that classify returns for a listed code, the second the text
    // used for labels. Codes missing here are classified by classify itself: 2150 gives 1 and 99
    // gives 2.
    switch (code) {
        case 201: return routing::tws_codes::entry{2, "Order rejected - Reason:"};
        case 202: return routing::tws_codes::entry{2, "Order cancelled - Reason: "};
        case 2104: return routing::tws_codes::entry{0, "Market data farm connection is OK:"};
        case 110: return routing::tws_codes::entry{2, "The price does not conform to the minimum price variation."};
        default: return std::nullopt;
    }
}

TEST_F(RoutingRecords, RefusalsAreCountedWithdrawnAndObsoleteCodesDroppedAtOpen) {
    // Must come before the open, which classifies the stored rows: 2104 is class 0 and 2150 class
    // 1, so both are dropped, while 201 is class 2 and stays. Negative codes are MetaTrader's and
    // are kept as well.
    routing::tws_codes::install(fixture_codes);
    {
        // The table is made by hand before the store first opens it, so its rows stand for those
        // of an earlier run.
        raw_db raw(file("rejected.db"));
        ASSERT_TRUE(raw.exec(
            "CREATE TABLE rejected ( target_id INTEGER NOT NULL, uid INTEGER NOT NULL, source_id INTEGER, source "
            "TEXT, ticket INTEGER, role TEXT, symbol TEXT, code INTEGER NOT NULL, message TEXT, first_ms INTEGER, "
            "last_ms INTEGER, hits INTEGER, PRIMARY KEY(target_id,uid));"
            "INSERT INTO rejected VALUES (1,10,5,'a',1,'entry','ES',2104,'m',1000,1000,1),"
            "(1,11,5,'a',1,'entry','ES',2150,'m',1000,1000,1),(1,12,5,'a',1,'entry','ES',2150,'m',1000,1000,1),"
            "(1,13,5,'a',1,'entry','ES',201,'Order rejected - Reason: insufficient margin.',1000,2000,1),"
            "(2,14,5,'a',1,'entry','ES',-4756,'trade disabled',1000,3000,1);"));
    }
    ASSERT_TRUE(routing::rejected_open(file("rejected.db")));
    EXPECT_EQ(shown("[REJECTED] dropping 1 row(s) of code 2104 - it is no longer classified as a refusal"), 1);
    EXPECT_EQ(shown("[REJECTED] dropping 2 row(s) of code 2150 - it is no longer classified as a refusal"), 1);
    // One line for each dropped code, then the total: 1 + 2 removed, and the two rows of 201 and
    // -4756 kept.
    EXPECT_EQ(shown("[REJECTED] 3 obsolete row(s) removed, 2 refusal(s) kept"), 1);
    EXPECT_EQ(
        raw_db(file("rejected.db")).text("SELECT group_concat(code) FROM (SELECT code FROM rejected ORDER BY uid)"),
        "201,-4756");
    // The checks below rely on the order of rejected_all. Target, uid and last time all rise from
    // row to row here, and the row noted later is expected last.
    const auto kept = routing::rejected_all();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(routing::rejected_reason_label(kept[0]), "insufficient margin");
    EXPECT_EQ(routing::rejected_reason_label(kept[1]), "MetaTrader code 4756 - see the message");

    routing::rejected_row row;
    row.target_id = 3;
    row.uid = 99;
    row.source_id = top_bit_source;
    row.source = "O'Reilly's EA";
    row.ticket = 4001;
    row.role = "stoploss";
    row.symbol = "ES";
    row.code = 110;
    row.message = std::string(2000, 'm');
    routing::reject_note(row);
    // The same code again for the same target and uid: the hits and the copy log grow, but there
    // is no second log line or event.
    routing::reject_note(row);
    EXPECT_EQ(shown("[REJECTED] target 3: O'Reilly's EA ticket 4001 ES (stoploss, uid 99) REFUSED by the broker - "
                    "code 110"),
              1);
    EXPECT_EQ(view.events(routing_event), 1);
    EXPECT_EQ(copy_log().size(), 2u);
    EXPECT_EQ(copy_log().back().message, "REFUSED by the broker (stoploss, uid 99) - " + row.message);
    // Another code on the same key is news and raises an event, yet stays one row. After the
    // reopen it holds the latest code, 201, and 3 hits: two for 110 and one for 201.
    row.code = 201;
    routing::reject_note(row);
    EXPECT_EQ(view.events(routing_event), 2);

    routing::rejected_close();
    EXPECT_EQ(routing::rejected_count(), 0);
    ASSERT_TRUE(routing::rejected_open(file("rejected.db")));
    // The two rows kept at the first open plus the one noted since.
    ASSERT_EQ(routing::rejected_count(), 3);
    auto all = routing::rejected_all();
    const auto& stored = all.back();
    EXPECT_EQ(stored.hits, 3);
    EXPECT_EQ(stored.code, 201);
    EXPECT_EQ(stored.source, "O'Reilly's EA");
    EXPECT_EQ(stored.source_id, top_bit_source);
    EXPECT_LE(stored.first_ms, stored.last_ms);

    // Withdrawing a refusal raises an event and deletes the row from the file; a second call finds
    // nothing and stays silent.
    routing::reject_clear(3, 99);
    EXPECT_EQ(shown("[REJECTED] target 3 uid 99: the broker accepts it now"), 1);  // no log of its own
    EXPECT_NE(main_text().find("[REJECTED] target 3 uid 99: the broker accepts it now"), std::string::npos);
    EXPECT_EQ(view.events(routing_event), 3);
    routing::reject_clear(3, 99);
    EXPECT_EQ(view.events(routing_event), 3);
    EXPECT_EQ(raw_db(file("rejected.db")).integer("SELECT COUNT(*) FROM rejected WHERE uid=99"), 0);
}

// For 201 the label is the message's text after the colon, without surrounding blanks and the
// closing period. With no colon, or nothing but blanks and dots after it, the table's text is
// used, its own trailing blank cut. An unlisted code gets a fixed text, and a negative one is
// shown without its sign.
TEST_F(RoutingRecords, ReasonLabelsOfTheRefusalTable) {
    routing::tws_codes::install(fixture_codes);
    struct label_case {
        int code;
        const char* message;
        const char* label;
    };
    const label_case cases[] = {
        {201, "Order rejected - Reason: no trading permissions. ", "no trading permissions"},
        {201, "no colon here", "Order rejected - Reason:"},
        {202, "Order cancelled - Reason:\t ...", "Order cancelled - Reason:"},
        {110, "x", "The price does not conform to the minimum price variation."},
        {399, "x", "not in IBKR's list"},
        {-1, "x", "MetaTrader code 1 - see the message"},
    };
    for (const auto& c : cases) {
        routing::rejected_row r;
        r.code = c.code;
        r.message = c.message;
        EXPECT_EQ(routing::rejected_reason_label(r), c.label) << c.code << " " << c.message;
    }
    EXPECT_EQ(routing::tws_codes::classify(2150), 1);
    EXPECT_EQ(routing::tws_codes::classify(2104), 0);
    EXPECT_EQ(routing::tws_codes::classify(99), 2);
}

TEST_F(RoutingRecords, TheCopyLogKeepsTheNewest5000AndIsSeededFromTheRecords) {
    // One row more than the log holds, so ticket 1 drops out and ticket 2 becomes the oldest.
    for (int i = 1; i <= 5001; ++i) {
        routing::copylog_row r;
        r.ticket = i;
        routing::copylog_note(r);
    }
    auto rows = copy_log();
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(rows.front().ticket, 2);
    EXPECT_EQ(rows.back().ticket, 5001);
    // The rows were noted without a time; copylog_note stamps them, in whole seconds.
    EXPECT_EQ(rows.back().ms % 1000, 0);
    EXPECT_GT(rows.back().ms, 0);
    std::vector<routing::copylog_row> undelivered;
    routing::copylog_drain(undelivered);
    EXPECT_TRUE(undelivered.empty());  // copylog_all emptied it
    // Reading the log does not use it up: a second call returns the same 5000 rows.
    EXPECT_EQ(copy_log().size(), 5000u);

    routing::copylog_clear();
    ASSERT_TRUE(routing::ignored_open(file("ignored.db")));
    ASSERT_TRUE(routing::rejected_open(file("rejected.db")));
    routing::ignore_note(9001, "stored name", 1, "ES", routing::no_route, 0, "");
    routing::rejected_row refused;
    refused.target_id = 1;
    refused.uid = 5;
    refused.source_id = 9002;
    refused.source = "stored";
    refused.code = -1;
    refused.role = "entry";
    for (int i = 0; i < 3; ++i) routing::reject_note(refused);
    // The notes above wrote copy log rows of their own, one for the ignored ticket and three for
    // the refusals. They are cleared so that what is read next comes from seeding alone.
    routing::copylog_clear();
    // The callback gives a source's current name, and an empty answer keeps the stored one. A
    // refusal's source is asked for with by_hash true, so 9002 is renamed while 9001 keeps its
    // stored name.
    routing::copylog_seed_from_records(
        [](long long id, bool by_hash) { return id == 9002 && by_hash ? std::string("renamed") : std::string(); });
    rows = copy_log();
    // Seeding writes one row for each record, not for each hit: three refusals become a single row
    // that says "3 times".
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].message.rfind("(on record from an earlier run, 1 time) NOT copied", 0), 0u) << rows[0].message;
    EXPECT_EQ(rows[0].source, "stored name");
    EXPECT_EQ(rows[1].message.rfind("(on record from an earlier run, 3 times) REFUSED", 0), 0u) << rows[1].message;
    EXPECT_EQ(rows[1].source, "renamed");
    routing::copylog_drain(undelivered);
    EXPECT_TRUE(undelivered.empty());  // seeded rows are not undelivered
    // Lines are recognised by their tag; a null line is answered with false.
    EXPECT_TRUE(routing::copylog_claims("[REJECTED] x"));
    EXPECT_FALSE(routing::copylog_claims(nullptr));
    routing::ignore_clear(9001, 1);
}

}  // namespace
