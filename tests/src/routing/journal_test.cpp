// The order journal: trail lines regrouped into source messages and target legs, the shared reader following a real
// main.csv written by the trail (cut, rotated, read from several threads), the row summaries, and the groupings of
// one ticket for its trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/routing/records/ignored.h"
#include "src/routing/trail/journal.h"
#include "src/routing/trail/journal_source.h"
#include "src/routing/trail/trace_grouping.h"
#include "tests/src/routing/trail_lines.h"
#include "tests/support/temp_dir.h"

namespace journal_test {

using routing::trail::action;
using routing::trail::line;
using routing::trail::outcome;

using trail_lines::at;

std::vector<action> grouped(const std::vector<line>& lines) { return routing::trail::build_actions(lines); }

TEST(Journal, ALegMovesThroughItsStepsAndKeepsItsLatencies) {
    // MT_RECV and MT_POP come before the INGEST that opens the action, so they are held and handed
    // over, and times count from the first of them. MT_RECV is at second 1 and WIRE_OUT at second
    // 5, hence 4000000 microseconds, not the 2000000 that the INGEST would give.
    const auto actions = grouped({
        at(1, "MT_RECV", 0, 5),
        at(2, "MT_POP", 0, 5),
        at(3, "INGEST", 0, 5, 0, "\"open armed=1 sym=AAPL buy=1 ot=2 type=LMT lots=0.50\""),
        at(4, "PLAN", 1, 5),
        at(5, "WIRE_OUT", 1, 5, 900),
        at(6, "WIRE_IN", 1, 0, 900, "\"status=Submitted\"", 0, 31),
        at(7, "FILL", 1, 5, 900, "\"BOT 50\""),
    });
    ASSERT_EQ(actions.size(), 1u);
    const action& a = actions[0];
    EXPECT_EQ(a.lines.size(), 3u) << "MT_RECV and MT_POP gathered before the INGEST";
    EXPECT_EQ(a.stamp, "Tue 2024-03-05 14:07:01.000000");
    EXPECT_EQ(a.context, 1);
    EXPECT_EQ(a.side, 1);
    EXPECT_EQ(a.symbol, "AAPL");
    EXPECT_EQ(a.type, "LMT");
    EXPECT_EQ(a.ot, 2);
    EXPECT_DOUBLE_EQ(a.lots, 0.5);
    EXPECT_GT(a.key, 0u);
    ASSERT_EQ(a.legs.size(), 1u);
    const auto& g = a.legs[0];
    EXPECT_EQ(g.outcome, outcome::filled);
    EXPECT_EQ(g.uid, 900);
    EXPECT_EQ(g.orderid, 31);
    EXPECT_EQ(g.wire_out_us, 4000000);
    EXPECT_EQ(g.wire_in_us, 5000000) << "the answer without ticket joined by its uid";
    EXPECT_EQ(g.fill_us, 6000000);
    EXPECT_EQ(g.fill_text, "\"BOT 50\"");

    // Step by step: PLAN 1, WIRE_OUT 2, WIRE_IN 5, FILL 4, a later ERROR 3.
    std::vector<line> steps = {at(1, "INGEST", 0, 6, 0, "\"open buy=1 ot=0\"")};
    // Each pair holds the next line and the outcome the leg must show once it is added. The last
    // one puts an ERROR behind a FILL: the refusal replaces the fill.
    const std::pair<line, outcome> moves[] = {
        {at(2, "PLAN", 1, 6), outcome::never_left},      {at(3, "WIRE_OUT", 1, 6, 901), outcome::no_answer},
        {at(4, "WIRE_IN", 1, 0, 901), outcome::working}, {at(5, "FILL", 1, 6, 901), outcome::filled},
        {at(6, "ERROR", 1, 6, 901, "\"late\""), outcome::refused},
    };
    // The whole list is grouped again after each added line, so the states in between are checked
    // too. The WIRE_IN has ticket 0 and reaches the leg only through uid 901.
    for (const auto& [l, o] : moves) {
        steps.push_back(l);
        EXPECT_EQ(grouped(steps).at(0).legs.at(0).outcome, o) << l.kind;
    }
    EXPECT_EQ(grouped(steps)[0].legs[0].error_text, "\"late\"");
}

TEST(Journal, MessagesOpenActionsAndLinesFindTheirs) {
    // An MT_RECV of another ticket ends the gathering.
    auto actions = grouped({at(1, "MT_RECV", 0, 5), at(2, "MT_RECV", 0, 8), at(3, "INGEST", 0, 5, 0, "\"open\"")});
    ASSERT_EQ(actions.size(), 1u);
    // Only the INGEST is left: ticket 8's MT_RECV broke the run, so ticket 5's own MT_RECV is not
    // attached although the ticket matches.
    EXPECT_EQ(actions[0].lines.size(), 1u);

    // A refused message: context 10, no legs.
    actions = grouped({at(1, "DROP", 0, 7, 0, "\"refused why=symbol_unmapped\"")});
    EXPECT_EQ(actions.at(0).context, 10);
    EXPECT_TRUE(actions[0].legs.empty());

    // A place and a modify of one ticket and target: each WIRE_OUT joins its own message.
    actions = grouped({
        at(1, "INGEST", 0, 9, 0, "\"open buy=1 ot=2\""),
        at(2, "PLAN", 1, 9),
        at(3, "WIRE_OUT", 1, 9, 950),
        at(4, "INGEST", 0, 9, 0, "\"modify-pending buy=1 ot=2\""),
        at(5, "PLAN", 1, 9),
        at(6, "WIRE_OUT", 1, 9, 951, "\"MODIFY\""),
        at(7, "CMD_Q", 1, 9),
    });
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].legs.at(0).lines.size(), 3u) << "the modify's PLAN joins the leg that exists";
    ASSERT_EQ(actions[1].legs.size(), 1u);
    EXPECT_EQ(actions[1].legs[0].lines.size(), 2u) << "its own WIRE_OUT opens the modify's leg, which takes its CMD_Q";
    EXPECT_EQ(actions[1].legs[0].wire_out_us, 2000000);

    // A reconcile send opens context 9 and takes the symbol of the ticket's last message.
    actions = grouped({at(1, "INGEST", 0, 11, 0, "\"open sym=EURUSD\""),
                       at(2, "WIRE_OUT", 2, 11, 960, "\"PLACE (bring-up reconcile)\"")});
    // The ticket already has an action, yet the send does not join it. Its line has no sym=, so
    // the symbol can only come from the earlier INGEST.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[1].context, 9);
    EXPECT_EQ(actions[1].symbol, "EURUSD");
    EXPECT_EQ(actions[1].legs.at(0).target, 2);

    // Sides: "buy=" and, for contexts 4 to 8, "posbuy="; an open without "ot=" has none.
    const std::pair<const char*, int> sides[] = {
        {"\"open buy=1 ot=0\"", 1},     {"\"open buy=0 ot=0\"", 2},          {"\"open ot=0\"", 0},
        {"\"close posbuy=1 buy=0\"", 1}, {"\"close x posbuy=0 buy=1\"", 2}, {"\"open buy=1\"", 0},
        {"\"modify-bracket posbuy=10\"", 2}, {"\"open xbuy=1 ot=1\"", 0}};
    // 1 is buy, 2 is sell and 0 is no side. A close goes by posbuy when both tags are there, so
    // "posbuy=0 buy=1" gives 2. The value must be exactly 1: posbuy=10 counts as a sell. A longer
    // word such as xbuy= is not taken for buy=.
    for (const auto& [text, side] : sides)
        EXPECT_EQ(grouped({at(1, "INGEST", 0, 3, 0, text)}).at(0).side, side) << text;
    // The tag must start a word, or the search would stop inside posbuy= and return 1. The closing
    // quote and a trailing carriage return are not part of the value.
    EXPECT_EQ(routing::trail::tag_str("\"posbuy=1 buy=0\"", "buy="), "0");
    EXPECT_EQ(routing::trail::tag_str("\"a sym=X\"\r", "sym="), "X");
}

TEST(Journal, SummariesSayWhatBecameOfAMessage) {
    routing::trail::journal_source& reader = routing::trail::shared_journal();
    const auto summary = [&](const std::vector<line>& lines, int target = 0) {
        return reader.summarize(grouped(lines).at(0), target);
    };
    auto s = summary({at(1, "INGEST", 0, 21, 0, "\"open armed=1 sym=X\"")});
    EXPECT_EQ(s.result, "nothing to send");
    EXPECT_NE(s.why.find("planned no order"), std::string::npos);
    EXPECT_EQ(s.latency, "-");
    EXPECT_EQ(summary({at(1, "DROP", 0, 21, 0, "\"refused\"")}).result, "no order");
    s = summary({at(1, "INGEST", 0, 21, 0, "\"open armed=0\""), at(2, "PLAN", 1, 21), at(3, "WIRE_OUT", 1, 21, 5)});
    EXPECT_EQ(s.state, 4) << "an unarmed action is dim";
    EXPECT_EQ(s.result, "sent, no answer from the broker yet");
    // WIRE_OUT at second 3 less INGEST at second 1 is 2000.0 milliseconds; the other two places
    // stay dashes because neither an answer nor a fill came.
    EXPECT_EQ(s.latency, "2000.0 / - / -");

    // Three legs of one message, two filled and one refused. The result counts the legs by outcome
    // and the state is that of the refused leg, 3, whereas target 2 asked alone shows its fill as
    // state 1.
    const std::vector<line> three = {at(1, "INGEST", 0, 22, 0, "\"open\""), at(2, "WIRE_OUT", 1, 22, 1),
                                     at(3, "FILL", 1, 22, 1),    at(2, "WIRE_OUT", 2, 22, 2),
                                     at(3, "FILL", 2, 22, 2),    at(2, "WIRE_OUT", 3, 22, 3),
                                     at(3, "ERROR", 3, 22, 3)};
    s = summary(three);
    EXPECT_EQ(s.result, "1 the broker refused it, 2 filled");
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(summary(three, 2).result, "filled");
    EXPECT_EQ(summary(three, 2).state, 1);

    // The routing engine's record of a message it did not copy.
    vlx_test::temp_dir tmp;
    ASSERT_TRUE(routing::ignored_open((tmp / "ignored.db").string()));
    routing::ignore_note(77, "S", 23, "GBPUSD", routing::symbol_unmapped, 0, nullptr);
    routing::trail::journal_source own;  // any reader: it rebuilds the records at its refresh
    const bool was_async = qv_log::async();
    qv_log::set_async(false);
    evlog::init(tmp.str(), 1, 0);
    evlog::emit(evlog::MT_RECV, {"S"}, "f", "x");
    own.refresh();
    s = own.summarize(grouped({at(1, "INGEST", 0, 23, 0, "\"open armed=0 sym=GBPUSD\"")}).at(0), 0);
    // The record wins over the message's own text: armed=0 would give the dim state 4, but a
    // ticket noted as ignored gives its reason and state 2.
    EXPECT_EQ(s.result, std::string("not copied: ") + routing::ignore_reason_label(routing::symbol_unmapped));
    EXPECT_EQ(s.state, 2);
    evlog::init("", 25, 2);
    qv_log::set_async(was_async);
    routing::ignore_clear(77, 23);
    routing::ignored_close();

    // Microseconds go in, milliseconds with one decimal come out. -1 stands for a step that did
    // not happen and prints a dash, while 0 is a real measurement.
    EXPECT_EQ(routing::trail::latency_ms(-1), "-");
    EXPECT_EQ(routing::trail::latency_ms(0), "0.0");
    EXPECT_EQ(routing::trail::latency_ms(1234), "1.2");
}

// Gives each test its own folder for main.csv, with asynchronous logging off so that a line is in
// the file before the next refresh. TearDown runs before tmp is destroyed, so the trail is set up
// anew while the folder still exists.
class SharedReader : public ::testing::Test {
protected:
    void SetUp() override {
        was_async = qv_log::async();
        qv_log::set_async(false);
    }
    void TearDown() override {
        evlog::init("", 25, 2);
        qv_log::set_async(was_async);
    }
    // Writes two lines, so n messages make n actions and 2n lines. The uid is ten times the
    // ticket, which keeps it different for each message: ticket 3 goes out with uid 30.
    static void message(uint64_t ticket) {
        evlog::emit(evlog::INGEST, {"S", 0, ticket}, "f", "open buy=1 ot=0 sym=AAPL");
        evlog::emit(evlog::WIRE_OUT, {"S", 1, ticket, 0, static_cast<int64_t>(ticket) * 10}, "f", "PLACE");
    }
    static bool has_ticket(const std::vector<action>& actions, int64_t ticket) {
        for (const auto& a : actions)
            if (a.ticket == ticket) return true;
        return false;
    }
    bool was_async = false;
    vlx_test::temp_dir tmp;
};

TEST_F(SharedReader, FollowsTheFileThroughCutsAndRotations) {
    routing::trail::journal_source reader;
    evlog::init(tmp.str(), 1, 1);
    message(1);
    EXPECT_EQ(reader.refresh(), 2);
    EXPECT_EQ(reader.refresh(), 0) << "nothing written since";
    message(2);
    EXPECT_EQ(reader.refresh(), 2);
    EXPECT_EQ(reader.lines(), 4);
    const uint64_t old_key = reader.actions().at(0).key;

    // Cut shorter: the journal starts over from the file's start.
    evlog::init("", 25, 2);
    std::filesystem::resize_file(tmp / "main.csv", 0);
    evlog::init(tmp.str(), 1, 1);
    // One message only, so that the file is still shorter than the two messages already read when
    // refresh looks at it.
    message(3);
    reader.refresh();
    auto actions = reader.actions();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].ticket, 3);
    EXPECT_NE(actions[0].key, old_key) << "a key from before the reset finds nothing";
    for (uint64_t t = 4; t < 23; ++t) message(t);
    reader.refresh();
    ASSERT_EQ(reader.actions().size(), 20u);

    // Rotated, and the new main.csv already longer than what was read: another file, read from its start.
    const auto read_before = std::filesystem::file_size(tmp / "main.csv");
    for (uint64_t t = 100; !std::filesystem::exists(tmp / "main.1.csv"); ++t) message(t);
    // Grows the new file to four times the size already read, so a check for a shorter file would
    // not notice the change. Tickets from 100000 on are written after the rotation, which lets the
    // checks below tell the two files apart.
    for (uint64_t t = 100000; std::filesystem::file_size(tmp / "main.csv") < 4 * read_before; ++t) message(t);
    message(999999);
    reader.refresh();
    actions = reader.actions();
    EXPECT_FALSE(has_ticket(actions, 3)) << "the old file's actions went with it";
    EXPECT_TRUE(has_ticket(actions, 100000)) << "the first message of the new file is found";
    EXPECT_TRUE(has_ticket(actions, 999999));
}

// Four threads refresh and summarize one reader while this thread writes. They check nothing
// themselves; the totals after the last refresh do: 200 messages must give 200 actions and 400
// lines, so no line was lost or read twice.
TEST_F(SharedReader, ManyThreadsReadAtOnce) {
    routing::trail::journal_source reader;
    evlog::init(tmp.str(), 1, 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                reader.refresh();
                for (const auto& a : reader.actions()) (void)reader.summarize(a, 0);
            }
        });
    for (uint64_t t = 1; t <= 200; ++t) message(t);
    stop = true;
    for (auto& t : readers) t.join();
    reader.refresh();
    EXPECT_EQ(reader.actions().size(), 200u);
    EXPECT_EQ(reader.lines(), 400);
}

TEST(TraceGrouping, TheActionsAndLinesOfOneTicket) {
    std::vector<action> actions(5);
    actions[0].ticket = 50;
    actions[0].posid = 70;  // the close, before what links it, shares only the position id
    actions[1].ticket = 10;
    actions[1].posid = 60;
    actions[2].ticket = 40;
    actions[2].posid = 60;
    actions[3].ticket = 40;
    actions[3].posid = 70;
    actions[4] = action{};  // ticket 0, position 0
    EXPECT_TRUE(routing::trace::actions_of(actions, 0).empty());
    // The search spreads through shared ids: ticket 10 has position 60, which brings in ticket 40,
    // whose other action has position 70, which brings in ticket 50. That last link leads back to
    // the front of the list, so one forward pass is not enough. The result keeps the list's order,
    // hence ticket 50 first.
    const auto of10 = routing::trace::actions_of(actions, 10);
    ASSERT_EQ(of10.size(), 4u);
    EXPECT_EQ(of10[0].ticket, 50);

    using routing::trail::build;
    EXPECT_FALSE(build(routing::trail::id_kind::ticket, 5, {at(1, "PLAN", 1, 6)}).found);
    // Targets 2, 3, 4 and 5 get a branch each. Target 0 gets none, ticket 9's line is left out,
    // and the WIRE_IN under target 1 opens no branch there, because uid 800 ties it to target 2.
    const auto t = build(routing::trail::id_kind::ticket, 5,
                         {at(1, "INGEST", 0, 5), at(2, "WIRE_OUT", 2, 5, 800), at(2, "WIRE_OUT", 3, 5, 800),
                          at(3, "WIRE_IN", 1, 0, 800, "\"x\"", 0, 44), at(4, "ERROR", 2, 5, 800, "\"a\""),
                          at(5, "ERROR", 2, 5, 800, "\"b\""), at(3, "WIRE_OUT", 4, 5, 801), at(3, "WIRE!", 5, 5),
                          at(6, "PLAN", 1, 9, 1)});
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.source, "SRC");
    ASSERT_EQ(t.branches.size(), 4u);
    EXPECT_EQ(t.branches[0].target, 2);
    EXPECT_EQ(t.branches[0].lines.size(), 4u) << "the foreign answer joins the lower target of its uid";
    EXPECT_EQ(t.branches[0].orderid, 44);
    EXPECT_EQ(t.branches[0].outcome, outcome::refused);
    EXPECT_EQ(t.branches[0].error_text, "\"b\"");
    EXPECT_EQ(t.branches[1].outcome, outcome::no_answer);
    EXPECT_EQ(t.branches[3].outcome, outcome::never_left) << "WIRE! alone does not count here";
    // A WIRE_OUT that follows the ERROR does not undo the refusal.
    EXPECT_EQ(build(routing::trail::id_kind::ticket, 5, {at(1, "ERROR", 1, 5), at(2, "WIRE_OUT", 1, 5)})
                  .branches.at(0)
                  .outcome,
              outcome::refused);
    EXPECT_TRUE(build(routing::trail::id_kind::ticket, 5, {at(1, "INGEST", 0, 5)}).branches.empty());

    const std::pair<const char*, unsigned> states[] = {{"FILL", 1}, {"WIRE_IN", 1}, {"WIRE_OUT", 2}, {"DROP", 2},
                                                       {"ERROR", 3}, {"WIRE!", 3}, {"fill", 0}, {"", 0}};
    for (const auto& [k, s] : states) EXPECT_EQ(routing::trail::step_state(k), s) << k;
}

}  // namespace journal_test
