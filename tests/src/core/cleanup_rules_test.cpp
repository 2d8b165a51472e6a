/*
 * Checks the decisions behind the data cleanup: which file names are leftovers or protected, which
 * order statuses are final, and which order rows may go. Each group of cases is a table or list
 * run through one rule. For orders, rec builds a row that is old and finished by default, and each
 * scenario changes just what it is about; stale_orders joins the rows into groups and returns the
 * uids of a group only if the whole group may go.
 */
#include "src/core/cleanup_rules.h"

#include <gtest/gtest.h>

using routing::cleanup::order_rec;

TEST(CleanupRules, LeftoverAndProtectedFiles) {
    struct row {
        const char* folder;
        const char* name;
        bool leftover;
    };
    // Endings match in either case and need their dot, so x.TMP goes and tmp stays, while a bare
    // backup counts as a leftover. The last ending decides: mapping.bak.db stays,
    // signal_book_1.txt.bak goes. Trace pages count only directly in reports, so reports/old does
    // not match, and .done files count in test_hooks but not in reports.
    const row cases[] = {
        {"", "config.json.bak", true},
        {"x", "contract.db.backup", true},
        {"", "contract.db.preflat.bak", true},
        {"deep/er", "x.TMP", true},
        {"", ".bak", true},
        {"", "signal_book_1.txt.bak", true},
        {"", "orders.db", false},
        {"", "orders.db-wal", false},
        {"", "config.zorbdb-shm", false},
        {"", "signal_book_42.txt", false},
        {"", "mapping.bak.db", false},
        {"", "", false},
        {"", "tmp", false},
        {"", "backup", true},
        {"", "ackup", false},
        {"", "notes.txt", false},
        {"reports", "order_trace_77.html", true},
        {"Reports", "order_trace_77.html", true},
        {"", "order_trace_77.html", false},
        {"reports/old", "order_trace_77.html", false},
        {"test_hooks", "x.done", true},
        {"", "x.done", false},
        {"reports", "x.done", false},
    };
    for (const row& c : cases)
        EXPECT_EQ(routing::cleanup::is_leftover_file(c.folder, c.name), c.leftover) << c.folder << "|" << c.name;
    EXPECT_TRUE(routing::cleanup::is_protected("ORDERS.DB"));
    EXPECT_TRUE(routing::cleanup::is_protected("Signal_Book_7.TXT"));
}

TEST(CleanupRules, DeadStatuses) {
    for (const char* s : {"Filled", "CANCELLED", "ApiCancelled", "canceled", "Inactive", "apicanceled"})
        EXPECT_TRUE(routing::cleanup::status_is_dead(s)) << s;
    for (const char* s : {"Submitted", "Planned", "refused", "", "Filled "})
        EXPECT_FALSE(routing::cleanup::status_is_dead(s)) << s;
    // Every letter is compared, in either case: a word of the right length that differs in any one byte (also in one
    // that the word's first eight bytes do not reach) is not dead.
    for (const char* s : {"fILLED", "INACTIVE", "CaNcElEd", "cancelleD", "APICANCELED", "apiCancelleD"})
        EXPECT_TRUE(routing::cleanup::status_is_dead(s)) << s;
    // Byte 0x0c has the same low five bits as the letter l (0x6c), so a compare that masks off too
    // much would take it for one. In Cancelled it is written in octal because a hex escape would
    // swallow the e and d after it.
    for (const char* s : {"Fille", "Filler", "Fi\x0cled", "Inactivf", "Canceled!", "Cancel\014ed", "ApiCanceleD ",
                          "ApiCancelled?", "Xpicancelled", "cancellEE", "Pendings"})
        EXPECT_FALSE(routing::cleanup::status_is_dead(s)) << s;
}

namespace {

// Rows must be stamped before this moment to be old enough; rec stamps them 1000 by default.
constexpr long long cutoff = 1'000'000;

// Ticket 5 and posid 9 are the defaults, so rows built without naming them fall into one position;
// a posid of 0 links nothing.
order_rec rec(int64_t uid, const char* action, double filled, const char* status = "Filled", int64_t ticket = 5,
              int64_t posid = 9, int64_t time_ms = 1000) {
    order_rec r;
    r.uid = uid;
    r.target_id = 1;
    r.source_id = 3;
    r.ticket = ticket;
    r.posid = posid;
    r.conid = 265598;
    r.action = action;
    r.filled = filled;
    r.status = status;
    r.created_ms = time_ms;
    r.updated_ms = time_ms;
    return r;
}

}  // namespace

TEST(CleanupRules, StaleOrderGroups) {
    using rows = std::vector<order_rec>;
    using uids = std::vector<int64_t>;
    struct scenario {
        const char* what;
        rows in;
        uids out;
    };
    // Ticket and posid are 0, so parent_uid is the only link to the group of row 11.
    order_rec child = rec(30, "SELL", 0, "Cancelled", 0, 0);
    child.parent_uid = 11;
    // Uid 999 is not among the rows, so this one has to form a group by itself.
    order_rec orphan = rec(31, "SELL", 0, "Cancelled", 0, 0);
    orphan.parent_uid = 999;
    order_rec kept = rec(12, "SELL", 100);
    kept.keep = true;
    order_rec recent = rec(12, "SELL", 100);
    recent.updated_ms = cutoff;  // not before the cutoff
    // A lower-case sell adds instead of subtracting: 100 + 100 leaves 200 open. 10.5 - 10 leaves
    // 0.5 and stays open, yet 0.1 + 0.2 - 0.3 is not exactly zero in doubles and must still count
    // as flat, so the net cannot be compared with an exact zero. The uids come back in ascending
    // order: rows 11, 13, 12 give 11, 12, 13.
    const scenario cases[] = {
        {"open and close net out", {rec(11, "BUY", 100), rec(12, "SELL", 100)}, {11, 12}},
        {"partial close stays open", {rec(11, "BUY", 100), rec(12, "SELL", 60)}, {}},
        {"different tickets, no common position",
         {rec(11, "BUY", 100, "Filled", 5, 0), rec(12, "SELL", 100, "Filled", 6, 0)},
         {}},
        {"one copy still working", {rec(11, "BUY", 100), rec(12, "SELL", 100), rec(13, "BUY", 0, "Submitted")}, {}},
        {"never filled cancel", {rec(40, "BUY", 0, "Cancelled", 7, 0)}, {40}},
        {"lower-case sell nets as a buy", {rec(11, "BUY", 100), rec(12, "sell", 100)}, {}},
        {"child joins its parent's group", {rec(11, "BUY", 100), rec(12, "SELL", 100), child}, {11, 12, 30}},
        {"child of an unknown parent stands alone", {orphan}, {31}},
        {"a kept row keeps the group", {rec(11, "BUY", 100), kept}, {}},
        {"one recent row keeps the group", {rec(11, "BUY", 100), recent}, {}},
        {"uid 0 keeps the group", {rec(0, "BUY", 0, "Cancelled")}, {}},
        {"fractional remainder is open", {rec(11, "BUY", 10.5), rec(12, "SELL", 10)}, {}},
        {"fractional quantities that net out",
         {rec(11, "BUY", 0.1), rec(13, "BUY", 0.2), rec(12, "SELL", 0.3)},
         {11, 12, 13}},
    };
    for (const scenario& s : cases) EXPECT_EQ(routing::cleanup::stale_orders(s.in, cutoff), s.out) << s.what;
}

TEST(CleanupRules, GroupsAreJoinedPerTarget) {
    // The same ticket at another target is another position.
    order_rec other = rec(12, "SELL", 100);
    other.target_id = 2;
    // Each target is left with 100 open, one bought and one sold; joined across targets they would
    // net to zero and both be returned.
    EXPECT_TRUE(routing::cleanup::stale_orders({rec(11, "BUY", 100), other}, cutoff).empty());
}
