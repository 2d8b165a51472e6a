// Order-trail lines as the readers see them: written by evlog into a real main.csv and parsed back, hand-made lines
// of the shapes a torn or foreign file holds, stamps, and the time order of an action.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/core/evlog.h"
#include "src/routing/trail/trail_actions.h"
#include "src/routing/trail/trail_line.h"
#include "tests/support/temp_dir.h"

namespace {

using routing::trail::line;
using routing::trail::parse;

// These tests cover the reading side of the order trail: parse turns a bar-separated line into
// fields, split_limit cuts a text into a limited number of parts, stamp_us turns a stamp into
// microseconds and timeline merges an action's own lines with those of its legs. The first test
// makes the full round: evlog writes a file into a temporary directory, this helper reads it line
// by line, and parse must return what was put in. That round changes process-wide log settings and
// has to put the async mode back. The other tests work on texts in memory and need no file.
std::vector<std::string> trail_line_test_lines(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Whatever a writer puts into the text and the context comes back field by field, the text still quoted.
TEST(TrailLine, WrittenLinesParseBackToTheirContext) {
    // The first members are the input of emit, the last three the texts expected back. Source,
    // target and the numbers have no expected member because they must return unchanged from the
    // context.
    struct written {
        const char* what;
        evlog::kind kind;
        evlog::ctx c;
        const char* func;
        std::string text;
        std::string kind_back, func_back, text_back;
    };
    const std::vector<written> cases = {
        {"plain", evlog::WIRE_OUT, {"MT5_Broker_5012345", 2, 4711, 4712, 81604378625, 0}, "send_direct",
         "PLACE BUY 4711:entry qty=100", "WIRE_OUT", "send_direct", "\"PLACE BUY 4711:entry qty=100\""},
        {"line feed and carriage return become blanks", evlog::ERROR, {"S-1", 1, 1, 1, 1, 1}, "f", "a\nb\r\nc",
         "ERROR", "f", "\"a b  c\""},
        {"a double quote becomes two single quotes", evlog::FILL, {"S_2"}, "f", "say \"hi\"", "FILL", "f",
         "\"say ''hi''\""},
        {"a bar stays in the text", evlog::PLAN, {"S"}, "f", "a|b||c|", "PLAN", "f", "\"a|b||c|\""},
        {"an empty text", evlog::DROP, {"S"}, "f", "", "DROP", "f", "\"\""},
        {"a null function", evlog::MT_POP, {"S"}, nullptr, "x", "MT_POP", "-", "\"x\""},
        {"a kind out of range", static_cast<evlog::kind>(10), {"S"}, "f", "x", "?", "f", "\"x\""},
        {"no source, negative uid and order id", evlog::WIRE_IN, {"", 7, 0, 0, -3, -4}, "f", "x", "WIRE_IN", "f",
         "\"x\""},
    };
    vlx_test::temp_dir tmp;
    // The async mode is shared by the whole process, so it is remembered here. Writing
    // synchronously makes sure the lines are in the file before it is read.
    const bool was_async = qv_log::async();
    qv_log::set_async(false);
    evlog::init(tmp.str(), 1, 0);
    for (const auto& w : cases) evlog::emit(w.kind, w.c, w.func, w.text);
    const auto raw = trail_line_test_lines(tmp.str() + "/main.csv");
    // Only after the file has been read, and while the temporary directory still exists, is evlog
    // set up anew and the old async mode restored for later tests.
    evlog::init("", 25, 2);
    qv_log::set_async(was_async);

    // The file starts with a header line, so event i stands in raw line i + 1. This must be an
    // ASSERT because the loop below indexes raw by that count.
    ASSERT_EQ(raw.size(), cases.size() + 1);
    EXPECT_FALSE(parse(raw[0]).ok) << "the header is no event line: " << raw[0];
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& w = cases[i];
        const line l = parse(raw[i + 1]);
        SCOPED_TRACE(std::string(w.what) + ": " + raw[i + 1]);
        EXPECT_TRUE(l.ok);
        EXPECT_EQ(l.level, 'I');
        EXPECT_EQ(l.kind, w.kind_back);
        EXPECT_EQ(l.func, w.func_back);
        EXPECT_EQ(l.source, w.c.source);
        EXPECT_EQ(l.target, w.c.target);
        EXPECT_EQ(l.ticket, static_cast<int64_t>(w.c.ticket));
        EXPECT_EQ(l.posid, static_cast<int64_t>(w.c.posid));
        EXPECT_EQ(l.uid, w.c.uid);
        EXPECT_EQ(l.orderid, w.c.orderid);
        EXPECT_EQ(l.text, w.text_back);
        // Weekday, date and time with six decimals: 3 + 1 + 10 + 1 + 15 = 30 characters.
        EXPECT_EQ(l.stamp.size(), 30u) << l.stamp;
        EXPECT_GT(routing::trail::stamp_us(l.stamp), 0);
    }
}

TEST(TrailLine, HandMadeLines) {
    const std::string stamp = "Tue 2024-03-05 14:07:09.123456";
    // ok is listed apart from the fields because a line can be rejected and still have its fields
    // filled in, as the empty kind shows.
    struct hand {
        std::string raw;
        bool ok;
        std::string kind;
        int32_t target;
        int64_t ticket;
        char level;
        std::string text;
    };
    // Numbers are read leniently: leading blanks and a sign are accepted and reading stops at the
    // first other character, so " -3" gives -3, "12a" gives 12 and "a12" gives 0. An empty level
    // counts as 'I'. A kind in lower case is rejected, but "?" passes, since that is what evlog
    // writes for a kind out of range.
    const std::vector<hand> cases = {
        {stamp + "|I|f|1|PLAN|S|2|3|4|5|6|\"t\"", true, "PLAN", 2, 3, 'I', "\"t\""},
        // Eleven bars: twelve fields, an event line.
        {stamp + "|I|f|1|PLAN|S|2|3|4|5|6|", true, "PLAN", 2, 3, 'I', ""},
        // Ten bars: eleven fields, nothing taken.
        {stamp + "|I|f|1|PLAN|S|2|3|4|5|6", false, "", 0, 0, 'I', ""},
        // An empty kind: not an event line, but its fields are read.
        {stamp + "|I|f|1||S|2|3|4|5|6|x", false, "", 2, 3, 'I', "x"},
        {stamp + "|I|f|1|kind|S|2|3|4|5|6|x", false, "kind", 2, 3, 'I', "x"},
        {stamp + "|I|f|1|?|S|2|3|4|5|6|x", true, "?", 2, 3, 'I', "x"},
        {stamp + "||f|1|FILL|S| -3|12a|4|5|6|x", true, "FILL", -3, 12, 'I', "x"},
        {stamp + "|E|f|1|FILL|S|\t+8|a12|4|5|6|x", true, "FILL", 8, 0, 'E', "x"},
        {"", false, "", 0, 0, 'I', ""},
    };
    for (const auto& h : cases) {
        SCOPED_TRACE(h.raw);
        const line l = parse(h.raw);
        EXPECT_EQ(l.ok, h.ok);
        EXPECT_EQ(l.kind, h.kind);
        EXPECT_EQ(l.target, h.target);
        EXPECT_EQ(l.ticket, h.ticket);
        EXPECT_EQ(l.level, h.level);
        EXPECT_EQ(l.text, h.text);
    }
}

TEST(TrailLine, SplitLimit) {
    using routing::trail::split_limit;
    struct split {
        std::string s;
        size_t limit;
        std::vector<std::string> parts;
    };
    // The limit caps the number of parts, and the last part keeps the remaining separators:
    // "a|b|c|d" with limit 3 ends in "c|d". Limits 0 and 1 both leave the text whole, and an empty
    // text gives one empty part, not none.
    const std::vector<split> cases = {
        {"a|b|", 12, {"a", "b", ""}}, {"", 12, {""}},           {"a|b|c", 1, {"a|b|c"}},
        {"a|b|c", 0, {"a|b|c"}},      {"a|b|c|d", 3, {"a", "b", "c|d"}}, {"|", 2, {"", ""}},
    };
    // Filled beforehand and reused for each case, to show that split_limit replaces the content
    // and does not append to it.
    std::vector<std::string> out = {"left over"};
    for (const auto& c : cases) {
        split_limit(c.s, '|', c.limit, out);
        EXPECT_EQ(out, c.parts) << c.s << " limit " << c.limit;
    }
}

TEST(TrailLine, StampsAndDays) {
    using routing::trail::stamp_us;
    EXPECT_EQ(routing::trail::days_from_civil(1970, 1, 1), 0);
    // 30 years of 365 days are 10950, plus 7 leap days from 1972 to 1996, plus 31 + 29 days for
    // January and February 2000: 11017.
    EXPECT_EQ(routing::trail::days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(routing::trail::days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(routing::trail::days_from_civil(2024, 2, 29) + 1, routing::trail::days_from_civil(2024, 3, 1));

    // The fraction is read by place, so ".5" is 500000 microseconds, and digits after the sixth
    // are dropped. The weekday may be missing, as the 1970 stamp shows.
    const int64_t base = stamp_us("Tue 2024-03-05 14:07:09.000000");
    EXPECT_EQ(stamp_us("Tue 2024-03-05 14:07:10.000000") - base, 1000000);
    EXPECT_EQ(stamp_us("Tue 2024-03-05 14:07:09.5") - base, 500000);
    EXPECT_EQ(stamp_us("Tue 2024-03-05 14:07:09.123456789") - base, 123456);
    EXPECT_EQ(stamp_us("Tue 2024-03-05 14:07:09") - base, 0);
    EXPECT_EQ(stamp_us("1970-01-01 00:00:01.000001"), 1000001);
    // Month 13, day 32, missing seconds, wrong separators and letters all give 0, so 0 means "no
    // readable time".
    for (const char* bad : {"Tue 2024-13-05 14:07:09.000000", "Tue 2024-03-32 14:07:09.000000", "Tue 2024-03-05 14:07",
                            "Tue 2024/03/05 14:07:09.000000", "Tue 2024-03-05 14:xx:09.000000", "", "Tue"})
        EXPECT_EQ(stamp_us(bad), 0) << bad;
}

TEST(TrailLine, TimelineIsStableByTime) {
    auto at = [](const std::string& stamp, const std::string& text) {
        line l;
        l.stamp = stamp;
        l.text = text;
        l.ok = true;
        return l;
    };
    routing::trail::action a;
    a.lines = {at("Tue 2024-03-05 14:07:09.000300", "own late"), at("Tue 2024-03-05 14:07:09.000100", "own same")};
    routing::trail::leg g1, g2;
    g1.lines = {at("Tue 2024-03-05 14:07:09.000100", "leg1 same"), at("Tue 2024-03-05 14:07:09.000050", "leg1 early")};
    // An unreadable stamp counts as time 0 and therefore sorts before every dated line.
    g2.lines = {at("unreadable", "leg2 no time")};
    a.legs = {g1, g2};

    std::vector<std::string> order;
    for (const auto& l : routing::trail::timeline(a)) order.push_back(l.text);
    // At .000100 the action's own line precedes the leg's, because own lines are collected first
    // and equal times keep that order.
    EXPECT_EQ(order, (std::vector<std::string>{"leg2 no time", "leg1 early", "own same", "leg1 same", "own late"}));

    // Plain values: a copy shares nothing with its source.
    routing::trail::action copy = a;
    copy.legs[0].lines[0].text = "changed";
    EXPECT_EQ(a.legs[0].lines[0].text, "leg1 same");
    EXPECT_EQ(a.legs[0].outcome, routing::trail::outcome::unsettled);
    EXPECT_EQ(a.legs[0].wire_out_us, -1);
}

}  // namespace
