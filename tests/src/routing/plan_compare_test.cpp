// The comparison of planned commands with the actions another order path took, and its "[DIVERGENCE]" lines in a
// real log file.
#include <gtest/gtest.h>

#include "liball/std/log_qv.h"
#include "liball/std/qv_mfc_str.h"
#include "src/routing/run/plan_compare.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using routing::actual_action;
using routing::command;
using routing::command_kind;
using routing::order_role;

// The ticket goes in as a number and the role apart from it, so the key's text is built by the
// code under test: ticket 5 with stop_loss has to come out as "5_s" to meet its counterpart from
// done().
command planned(command_kind kind, int target, uint64_t ticket, order_role role, int qty, bool buy, double stp = 0) {
    command c;
    c.kind = kind;
    c.key.target = target;
    c.key.id.ticket = ticket;
    c.key.id.role = role;
    c.qty = qty;
    c.is_buy = buy;
    c.stp = stp;
    return c;
}

// Here the ticket is the finished text, role suffix included. A suffix that did not match would
// show up as two divergences, one planned only and one done only, instead of a pair.
actual_action done(command_kind kind, int target, const char* ticket, int qty, bool buy, double stp = 0) {
    actual_action a;
    a.kind = kind;
    a.target = target;
    a.ticket = ticket;
    a.qty = qty;
    a.is_buy = buy;
    a.stp = stp;
    a.transmit = true;
    return a;
}

TEST(PlanCompare, ActionKeysNameTargetTicketAndKind) {
    EXPECT_EQ(routing::detail::action_key(3, "4711_s", command_kind::cancel), "3#4711_s CANCEL");
    // A kind outside the named ones still gives a usable key, with "?" in place of its name.
    EXPECT_EQ(routing::detail::action_key(1, "9", static_cast<command_kind>(7)), "1#9 ?");
    EXPECT_STREQ(routing::divergence_kind_text(5), "?");
}

TEST(PlanCompare, EachKeyDivergesOnceByItsKind) {
    const auto stop = order_role::stop_loss;
    // Kind 0 is planned only, 1 is done only, and 2 is a key on both sides whose count or fields
    // differ. With a tolerance of 0.001, stops of 1.1000 and 1.1004 are 0.0004 apart and agree,
    // while 1.1000 and 1.1020 are 0.0020 apart and diverge. Several differing fields of one key
    // share a single detail text.
    const struct {
        const char* name;
        std::vector<command> plan;
        std::vector<actual_action> did;
        double tolerance;
        int kind;  // -1: no divergence
        const char* key;
        const char* detail;
    } cases[] = {
        {"both empty", {}, {}, 0.001, -1, "", ""},
        {"planned, not done",
         {planned(command_kind::place, 3, 4711, order_role::entry, 10, true)},
         {},
         0.001,
         0,
         "3#4711 PLACE",
         "planned 1x, the old path did nothing"},
        {"done, not planned",
         {},
         {done(command_kind::cancel, 2, "4711_t", 0, false)},
         0.001,
         1,
         "2#4711_t CANCEL",
         "the old path did this 1x, the new path planned nothing"},
        {"counts differ",
         {planned(command_kind::modify, 1, 5, stop, 10, false), planned(command_kind::modify, 1, 5, stop, 10, false)},
         {done(command_kind::modify, 1, "5_s", 10, false)},
         0.001,
         2,
         "1#5_s MODIFY",
         "planned 2x, done 1x"},
        {"stop within the tolerance",
         {planned(command_kind::modify, 1, 5, stop, 10, false, 1.1000)},
         {done(command_kind::modify, 1, "5_s", 10, false, 1.1004)},
         0.001,
         -1,
         "",
         ""},
        {"stop beyond the tolerance",
         {planned(command_kind::modify, 1, 5, stop, 10, false, 1.1000)},
         {done(command_kind::modify, 1, "5_s", 10, false, 1.1020)},
         0.001,
         2,
         "1#5_s MODIFY",
         "planned vs done: stp 1.10000 vs 1.10200"},
        {"size and side",
         {planned(command_kind::place, 1, 6, order_role::entry, 10, true)},
         {done(command_kind::place, 1, "6", 12, false)},
         0.001,
         2,
         "1#6 PLACE",
         "planned vs done: qty 10 vs 12; side BUY vs SELL"},
    };
    for (const auto& c : cases) {
        const auto found = routing::compare(c.plan, c.did, c.tolerance);
        // A row without a divergence ends here, because found[0] below would read past an empty
        // result.
        if (c.kind < 0) {
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        // Asserted rather than expected, since the next lines index the first element. A failure
        // here ends the test and the remaining rows are not run.
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].kind, c.kind) << c.name;
        EXPECT_EQ(found[0].key, c.key) << c.name;
        EXPECT_EQ(found[0].detail, c.detail) << c.name;
    }
}

// Three calls give three marked lines: nothing for the empty pair, a header and one line per key
// for the missing order, and a single "none" line for the pair that agrees.
TEST(PlanCompare, TheLinesInTheSourcesLog) {
    vlx_test::temp_dir dir;
    const auto path = dir / "instance.log";
    auto log = std::make_shared<qv_log>(qv_mfc_str(path.string()), false, 0, 0x14, 6);
    const std::vector<command> one{planned(command_kind::place, 3, 4711, order_role::entry, 10, true)};
    const std::vector<actual_action> same{done(command_kind::place, 3, "4711", 10, true)};
    routing::log_compare(log, {}, {}, 0.001);
    routing::log_compare(log, one, {}, 0.001);
    routing::log_compare(log, one, same, 0.001);
    // The log is closed before its file is read back, so that the text is complete.
    log->close_log();
    const std::string text = vlx_test::slurp(path);
    EXPECT_NE(text.find("[DIVERGENCE] 1 difference(s) between the new plan and what the old path did (1 planned, 0 "
                        "done)"),
              std::string::npos);
    EXPECT_NE(text.find("[DIVERGENCE]   3#4711 PLACE: NOT DONE by the old path - planned 1x, the old path did nothing"),
              std::string::npos);
    EXPECT_NE(text.find("[DIVERGENCE] none - the two paths agree (1 planned, 1 done)"), std::string::npos);
    size_t lines = 0;
    // Searching on from at + 1 moves past the hit just counted; starting at the same place again
    // would never end.
    for (size_t at = text.find("[DIVERGENCE]"); at != std::string::npos; at = text.find("[DIVERGENCE]", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);  // the empty comparison wrote nothing
}

}  // namespace
