// The order trace page: the explanation tables, the pieces (steps table, style sheet, titles, names), the page's
// answers for an unreadable trail, an unknown ticket and the summary of each action, and the tabs per target.
#include <gtest/gtest.h>

#include <filesystem>

#include "liball/std/log_qv.h"
#include "src/config/i18n.h"
#include "src/core/evlog.h"
#include "src/routing/trail/journal.h"
#include "src/routing/trail/support_extract.h"
#include "src/routing/trail/trace_docs.h"
#include "src/routing/trail/trace_grouping.h"
#include "src/routing/trail/trace_page.h"
#include "tests/src/routing/trail_lines.h"
#include "tests/support/temp_dir.h"

namespace trace_page_test {

using routing::trail::action;
using routing::trail::leg;
using routing::trail::line;
using routing::trail::outcome;
using routing::trace::page_input;
namespace detail = routing::trace::detail;

// Counts matches that do not overlap, since the search goes on behind each hit. The needle must
// not be empty, or the position would never advance and the loop would not end.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

using trail_lines::at;

// Input for a trail that counts as read. The path is only printed on the page; the lines come from
// the test itself, and lines_read keeps its default, which shows as 0.
page_input readable(int64_t ticket) {
    page_input in;
    in.ticket = ticket;
    in.trail_path = "/log/main.csv";
    in.trail_read = true;
    return in;
}

// Takes the same two steps as the real page: the lines are grouped into actions first, then
// rendered. Grouping decides which tickets belong to the page's order, so tests of that go through
// here.
std::string page_of(const std::vector<line>& lines, const page_input& in) {
    return routing::trace::render(routing::trail::build_actions(lines), in);
}

// The summary table alone (between its caption and the tabs).
std::string summary_of(const std::string& page) {
    // Both markers must be present. Otherwise the result is empty and a search for a row fails,
    // instead of finding the same chip further down in a tab. The caption is the English one, so
    // this works on English pages.
    const auto from = page.find("What the source did");
    const auto to = page.find("<div class=\"tabs\">");
    return from == std::string::npos || to == std::string::npos ? std::string() : page.substr(from, to - from);
}

TEST(TraceDocs, TablesAndTheExplanationSection) {
    std::size_t n = 0;
    // Each table function returns its first element and writes the length into n, so n always
    // belongs to the latest call. The length is asserted here because the loop below uses n to
    // index names.
    const auto* steps = routing::trail::step_docs(n);
    ASSERT_EQ(n, 11u);
    const char* names[] = {"MT_RECV", "MT_POP", "INGEST", "PLAN", "CMD_Q", "WIRE_OUT",
                           "WIRE_IN", "FILL",   "ERROR",  "WIRE!", "DROP"};
    for (std::size_t i = 0; i < n; ++i) EXPECT_STREQ(steps[i].step, names[i]);
    EXPECT_EQ(routing::trail::lat_cols(n)[1].name, std::string("Arrived at the target"));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(routing::trail::id_docs(n)[2].name, std::string("order id"));
    EXPECT_EQ(n, 4u);
    const auto* contexts = routing::trail::context_docs(n);
    ASSERT_EQ(n, 11u);
    EXPECT_EQ(contexts[10].code, 0) << "code 0 comes last";
    EXPECT_STREQ(contexts[7].name, "CLOSE-BY");
    // The lookup returns a pointer into the table itself, so addresses can be compared. Code and
    // index differ: code 10 stands at index 9, while code 0 is kept at the end, at index 10. Codes
    // without an entry, 11 and -1, give null.
    EXPECT_EQ(routing::trail::context_doc_of(0), &contexts[10]);
    EXPECT_EQ(routing::trail::context_doc_of(10), &contexts[9]);
    EXPECT_EQ(routing::trail::context_doc_of(11), nullptr);
    EXPECT_EQ(routing::trail::context_doc_of(-1), nullptr);

    const std::string english = detail::explanation_section();
    // The needle stops after the space because a colour class follows the word step. One such cell
    // for each of the 11 steps shows that none is left out or drawn twice.
    EXPECT_EQ(count(english, "<td class=\"step "), 11u);
    EXPECT_NE(english.find("<td class=\"step bad\">WIRE!</td>"), std::string::npos);
    EXPECT_NE(english.find("<td class=\"step warn\">DROP</td>"), std::string::npos);
    EXPECT_NE(english.find("<td class=\"step neutral\">CMD_Q</td>"), std::string::npos);
    EXPECT_NE(english.find("<td class=\"step good\">FILL</td>"), std::string::npos);
    EXPECT_EQ(count(english, "<details class=\"why\">"), 3u);
    EXPECT_NE(english.find("<b>Arrived at the target</b>"), std::string::npos) << "four figures, one never shown";
    EXPECT_NE(english.find("the broker&#39;s first word"), std::string::npos) << "texts are escaped";
    EXPECT_EQ(english.substr(0, 9), "<section>");

    // The language holds until the end of the test, so everything below is in German. The English
    // text was built before this and is a string of its own, which the switch does not change.
    i18n::lang_scope german(i18n::de);
    const std::string de = detail::explanation_section();
    EXPECT_NE(de.find("<th>Schritt</th>"), std::string::npos) << "captions translated";
    EXPECT_NE(de.find("Was bedeuten MT_RECV"), std::string::npos) << "box titles translated";
    EXPECT_NE(de.find("vom Handelsterminal empfangen"), std::string::npos) << "step texts translated";
    EXPECT_NE(de.find("Jedes Ziel bekommt seine eigene"), std::string::npos) << "identifier texts translated";
    EXPECT_NE(de.find(">MT_RECV</td>"), std::string::npos) << "step names stay";
    EXPECT_NE(de.find("<b>uid</b>"), std::string::npos) << "identifier names stay";
    EXPECT_NE(de.find("<b>To the wire</b><"), std::string::npos) << "the figures box stays in English";
    EXPECT_NE(de.find("THIS IS THE ONLY ONE THIS PROGRAM IS RESPONSIBLE FOR."), std::string::npos);
    EXPECT_EQ(std::string(routing::trail::context_name(11)), "?");
}

TEST(TracePieces, StepsTableStyleSheetTitlesAndNames) {
    page_input in;
    in.target_names = {{1, "IB <one>"}, {2, ""}};
    // The arguments after the step are target, ticket, uid, message, position and broker order;
    // the first gives the second within the minute. The messages cover a full pair of quotes, a
    // single leading quote and doubled apostrophes.
    const std::vector<line> lines = {at(1, "WIRE!", 0, 5, 0, "\"a|b <x>\""), at(2, "CMD_Q", 1, 5, 7, "\"y", 0, 31),
                                     at(3, "WIRE_IN", 2, 5, 8, "''z''", 0, 0)};
    const std::string t = detail::steps_table(lines, true, in);
    EXPECT_EQ(t.substr(0, 85), "<table class=\"tr\"><tr><th>when</th><th>step</th><th>target</th><th>uid</th><th>broker");
    // Target 0 is the source side and has no name, and uid and broker order 0 mean not known, so
    // all three show a dash. The outer quotes are gone, the bar inside the message stays, and the
    // markup is escaped.
    EXPECT_NE(t.find("<td class=\"step bad\">WIRE!</td><td>-</td><td class=\"num\">-</td><td class=\"num\">-</td>"
                     "<td class=\"msg\">a|b &lt;x&gt;</td>"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("<td class=\"step neutral\">CMD_Q</td><td>IB &lt;one&gt;</td><td class=\"num\">7</td>"
                     "<td class=\"num\">31</td><td class=\"msg\">&quot;y</td>"),
              std::string::npos)
        << "a single leading quote stays: " << t;
    EXPECT_NE(t.find("<td>target 2</td>"), std::string::npos) << "an empty tag falls back";
    EXPECT_NE(t.find("<td class=\"msg\">&#39;&#39;z&#39;&#39;</td>"), std::string::npos) << t;
    EXPECT_NE(t.find("<td class=\"when\">Tue 2024-03-05 14:07:01.000000</td>"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 8), "</table>");
    // With false as second argument the target column is left out, as suits a table that belongs
    // to one target. No lines still give a complete table with its header row.
    EXPECT_EQ(detail::steps_table({}, false, in),
              "<table class=\"tr\"><tr><th>when</th><th>step</th><th>uid</th><th>broker order</th><th>what "
              "happened</th></tr></table>");

    // Quotes are removed only as a pair. A lone quote is first and last character at once and must
    // stay, or the cut would take two characters from a text of one.
    const std::pair<const char*, const char*> quotes[] = {{"\"a|b\"", "a|b"}, {"\"\"", ""}, {"\"", "\""},
                                                          {"\"x", "\"x"},     {"x\"", "x\""}, {"plain", "plain"}};
    for (const auto& [in_text, out_text] : quotes) EXPECT_EQ(detail::unquote(in_text), out_text) << in_text;
    EXPECT_EQ(detail::target_name(in, 1), "IB <one>");
    EXPECT_EQ(detail::target_name(in, 9), "target 9");

    const std::string none = detail::extra_css(0);
    EXPECT_EQ(none.substr(0, 13), "<style>.chip{");
    EXPECT_EQ(none.substr(none.size() - 50), ".panel{display:none;padding:4px 2px 0 2px}</style>");
    // Each rule ends in one brace, so counting braces counts rules. A tab adds three: show its
    // panel, mark its label, outline the label on keyboard focus. Two tabs therefore give 26 + 2 *
    // 3 = 32.
    EXPECT_EQ(count(none, "}"), 26u) << "26 rules, no tab rules";
    const std::string two = detail::extra_css(2);
    EXPECT_EQ(count(two, "}"), 32u);
    // Radio button, label and panel are tied together by their number: t0 opens p0. The ~ selector
    // reaches only later siblings, so the page must put the radio buttons before the tab bar and
    // the panels.
    const std::string tail =
        "#t0:checked~.panels #p0{display:block}"
        "#t0:checked~.tabbar label[for=\"t0\"]{background:var(--surface);color:var(--ink);border-color:var(--hair);"
        "font-weight:600}"
        "#t0:focus-visible~.tabbar label[for=\"t0\"]{outline:2px solid var(--series-1)}"
        "#t1:checked~.panels #p1{display:block}"
        "#t1:checked~.tabbar label[for=\"t1\"]{background:var(--surface);color:var(--ink);border-color:var(--hair);"
        "font-weight:600}"
        "#t1:focus-visible~.tabbar label[for=\"t1\"]{outline:2px solid var(--series-1)}</style>";
    EXPECT_EQ(two.substr(two.size() - tail.size()), tail);

    // With only a context set, the title is the context's name and nothing else. A code without an
    // entry gives a question mark, so a trail with an unexpected code still renders.
    action a;
    a.context = 9;
    EXPECT_EQ(detail::action_title(a), "RECONCILE");
    a.context = 11;
    EXPECT_EQ(detail::action_title(a), "?");
    a.context = 1;
    a.side = 1;
    a.type = "LMT";
    // Lots are printed with two decimals, so 0.1 becomes 0.10.
    a.lots = 0.1;
    a.symbol = "AAPL";
    EXPECT_EQ(detail::action_title(a), "INITIAL BUY LMT 0.10 AAPL");
    // A side that is neither buy nor sell adds no word, and an empty type is skipped together with
    // its space. The title must not show a gap where they stood.
    a.side = 3;
    a.type.clear();
    EXPECT_EQ(detail::action_title(a), "INITIAL 0.10 AAPL");
}

TEST(TracePage, WhatThePageSaysWhenThereIsNothingToFollow) {
    page_input in = readable(4711);
    in.trail_read = false;
    in.trail_path = "/a&b/main.csv";
    in.lines_read = 3;
    // The one line given does belong to ticket 4711, yet NOT READ wins: without a read trail the
    // page must not claim anything about the order. The count shown is lines_read, 3, not the
    // number of lines passed in.
    std::string page = page_of({at(1, "INGEST", 0, 4711)}, in);
    EXPECT_NE(page.find("<span class=\"chip bad\">NOT READ</span>"), std::string::npos);
    EXPECT_EQ(page.find("NOT FOUND"), std::string::npos) << "an unreadable trail is never NOT FOUND";
    EXPECT_NE(page.find("<code>/a&amp;b/main.csv</code> &middot; 3 line(s)"), std::string::npos);
    EXPECT_EQ(page.find("What the source did"), std::string::npos);
    in.ticket = 999;
    EXPECT_NE(page_of({}, in).find("NOT READ"), std::string::npos) << "also for an unknown ticket";

    // Here the trail was read and holds nothing for the ticket, which is a different answer from
    // the one above. The source tab is still there, so the rules for t0 are written and those for
    // t1 are not.
    page = page_of({}, readable(4711));
    EXPECT_NE(page.find("<span class=\"chip warn\">NOT FOUND</span>"), std::string::npos);
    EXPECT_NE(page.find("&middot; 0 line(s)"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"sub\">Source order <b>4711</b></div>"), std::string::npos) << "ticket alone";
    EXPECT_NE(page.find("#t0:checked") , std::string::npos);
    EXPECT_EQ(page.find("#t1:checked"), std::string::npos) << "one tab's rules";
    EXPECT_EQ(page.find("<section>"), std::string::npos) << "no explanation section";
    // A trail with lines of another ticket only is NOT FOUND as well; it is the ticket that
    // counts, not whether the trail is empty.
    EXPECT_NE(page_of({at(1, "INGEST", 0, 12, 0, "\"open\"")}, readable(4711)).find("NOT FOUND"), std::string::npos);
    EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
    EXPECT_EQ(page.substr(page.size() - 14), "</body></html>");
}

TEST(TracePage, TheSummaryRowOfEachAction) {
    // One trail for ticket 5 and the part of the summary row it must produce. With ignored set,
    // the ticket also gets an ignore reason that holds markup, so the expected chip shows it
    // escaped.
    struct row_case {
        const char* name;
        std::vector<line> lines;
        bool ignored;
        std::string row;  // chip and result, then the latency cell
    };
    // The latency cell reads to the wire / first answer / executed, in milliseconds from INGEST,
    // with a dash for a missing step. INGEST at 1 s, WIRE_OUT at 2 s and FILL at 3 s give 1000.0 /
    // - / 2000.0. With several legs the figures are those of the worst outcome, the earlier leg
    // among equals: after a fill and a refusal the refused leg counts, sent at 5 s, so 4000.0 / -
    // / -.
    const row_case cases[] = {
        {"armed place without legs", {at(1, "INGEST", 0, 5, 0, "\"modify-pending armed=1\"")}, false,
         "<span class=\"chip neutral\">nothing to send</span></td><td class=\"num\">-</td>"},
        {"close-by", {at(1, "INGEST", 0, 5, 0, "\"close-by\"")}, false,
         "<span class=\"chip neutral\">no order</span>"},
        {"unarmed without legs", {at(1, "INGEST", 0, 5, 0, "\"open armed=0\"")}, false,
         "<span class=\"chip dim\">no order</span>"},
        {"unarmed with a filled leg",
         {at(1, "INGEST", 0, 5, 0, "\"open armed=0\""), at(2, "WIRE_OUT", 1, 5, 9), at(3, "FILL", 1, 5, 9)}, false,
         "<span class=\"chip dim\">filled</span></td><td class=\"num\">1000.0 / - / 2000.0</td>"},
        {"ignored without legs", {at(1, "INGEST", 0, 5, 0, "\"open armed=0\"")}, true,
         "<td class=\"num\">0</td><td><span class=\"chip warn\">not copied: no &lt;map&gt;</span></td>"
         "<td class=\"num\">-</td>"},
        {"ignored with legs", {at(1, "INGEST", 0, 5, 0, "\"open\""), at(2, "WIRE_OUT", 1, 5, 9)}, true,
         "<span class=\"chip warn\">sent, no answer from the broker yet</span></td><td class=\"num\">1000.0 / - / "
         "-</td>"},
        {"filled and refused",
         {at(1, "INGEST", 0, 5, 0, "\"open\""), at(2, "WIRE_OUT", 1, 5, 1), at(3, "WIRE_IN", 1, 5, 1),
          at(4, "FILL", 1, 5, 1), at(5, "WIRE_OUT", 2, 5, 2), at(6, "ERROR", 2, 5, 2, "\"no funds\"")},
         false,
         "<td class=\"num\">2</td><td><span class=\"chip bad\">1 the broker refused it, 1 filled</span></td>"
         "<td class=\"num\">4000.0 / - / -</td>"},
        {"two filled",
         {at(1, "INGEST", 0, 5, 0, "\"open\""), at(2, "WIRE_OUT", 1, 5, 1), at(3, "FILL", 1, 5, 1),
          at(4, "WIRE_OUT", 2, 5, 2), at(5, "WIRE_IN", 2, 5, 2), at(6, "FILL", 2, 5, 2)},
         false, "<span class=\"chip good\">filled</span></td><td class=\"num\">1000.0 / - / 2000.0</td>"},
    };
    for (const auto& c : cases) {
        page_input in = readable(5);
        // An ignore reason replaces the result only while the action has no legs, and then it also
        // wins over armed=0. Once something was sent, the row tells what became of it. The help
        // text is not part of the row.
        if (c.ignored) in.ignored[5] = {"no <map>", "help & more"};
        const std::string summary = summary_of(page_of(c.lines, in));
        EXPECT_NE(summary.find(c.row), std::string::npos) << c.name << "\n" << summary;
    }

    // The source tab repeats the ignore reason with its help, only for an action without legs.
    page_input in = readable(5);
    in.ignored[5] = {"no <map>", "help & more"};
    const std::string note = "<p class=\"note\"><span class=\"chip warn\">not copied: no &lt;map&gt;</span> help &amp; "
                             "more</p>";
    // The needle includes the paragraph around the chip, so the chip in the summary row is not
    // counted and 1 means the source tab alone.
    EXPECT_EQ(count(page_of({at(1, "INGEST", 0, 5, 0, "\"open armed=0\"")}, in), note), 1u);
    EXPECT_EQ(count(page_of({at(1, "INGEST", 0, 5), at(2, "WIRE_OUT", 1, 5, 9)}, in), note), 0u);
}

TEST(TracePage, SubtitleAndTheClosingTicket) {
    // Ticket 10 opens position 60; ticket 11 closes it.
    const std::vector<line> lines = {
        at(1, "INGEST", 0, 10, 0, "\"open sym=EUR<USD> buy=1\"", 60),
        at(2, "WIRE_OUT", 1, 10, 100),
        at(3, "INGEST", 0, 12, 0, "\"open sym=GBPUSD\"", 77),
        at(9, "INGEST", 0, 11, 0, "\"close posbuy=1\"", 60),
        at(9, "WIRE_OUT", 1, 11, 101),
    };
    // Ticket 11 joins the page of ticket 10 because both carry position 60, while ticket 12 with
    // position 77 stays out. The symbol comes from the opening line, the closing one names none,
    // and the second time is that of the last line, at 9 s.
    std::string page = page_of(lines, readable(10));
    EXPECT_NE(page.find("Source order <b>10</b> &middot; EUR&lt;USD&gt; &middot; SRC &middot; Tue 2024-03-05 "
                        "14:07:01.000000 &rarr; Tue 2024-03-05 14:07:09.000000</div>"),
              std::string::npos);
    const std::string summary = summary_of(page);
    EXPECT_EQ(count(summary, "<tr><td class=\"when\">"), 2u) << "the closing ticket is a row of its own";
    EXPECT_NE(summary.find("<b>CLOSE BUY</b>"), std::string::npos);
    EXPECT_EQ(summary.find("GBPUSD"), std::string::npos);
    // The closing action keeps its own ticket in its heading; only the position is shared with the
    // opening one.
    EXPECT_NE(page.find("ticket 11 &middot; position 60"), std::string::npos);

    // A single line makes first and last time equal, so one is shown without an arrow.
    page = page_of({at(1, "INGEST", 0, 10, 0, "\"open\"")}, readable(10));
    EXPECT_NE(page.find("Source order <b>10</b> &middot; SRC &middot; Tue 2024-03-05 14:07:01.000000</div>"),
              std::string::npos)
        << "no symbol, one time, no arrow";
    EXPECT_NE(page.find("ticket 10</div>"), std::string::npos) << "no position part for position 0";
    EXPECT_NE(page.find("<section><details class=\"why\">"), std::string::npos) << "the explanation section follows";
}

TEST(TracePage, TabsPerTarget) {
    // No legs: the source tab alone.
    std::string page = page_of({at(1, "INGEST", 0, 5, 0, "\"open\"")}, readable(5));
    // The source tab is there even without a target and is the one checked at the start. Without a
    // checked button no panel would be visible, since the panels are hidden by default.
    EXPECT_EQ(count(page, "<input type=\"radio\""), 1u);
    EXPECT_NE(page.find("<input type=\"radio\" name=\"tt\" id=\"t0\" checked><div class=\"tabbar\"><label "
                        "for=\"t0\">Source</label></div>"),
              std::string::npos);
    EXPECT_EQ(page.find("id=\"p1\""), std::string::npos);

    // Two targets (3 then 1, in leg order); target 3 reached again by the closing order and refused there.
    page_input in = readable(5);
    // Only target 3 gets a name, so target 1 shows the fallback. The name holds an ampersand to
    // check that tab labels are escaped too.
    in.target_names[3] = "IB & co";
    // Ticket 6 belongs to ticket 5 through position 9, so target 3 has two legs: filled at 3 s and
    // refused at 7 s. Target 1 was sent an order with uid 0 and broker order 0 and never answered.
    const std::vector<line> lines = {
        at(1, "INGEST", 0, 5, 0, "\"open sym=X\"", 9), at(2, "WIRE_OUT", 3, 5, 30), at(3, "FILL", 3, 5, 30),
        at(2, "WIRE_OUT", 1, 5, 0, "\"x\"", 9, 0),     at(5, "INGEST", 0, 6, 0, "\"close\"", 9),
        at(6, "WIRE_OUT", 3, 6, 31),                   at(7, "ERROR", 3, 6, 31, "\"\"no margin\"\"", 0, 4400),
    };
    page = page_of(lines, in);
    // The ids count tabs, not targets: t1 is target 3, because its leg came first, and t2 is
    // target 1. Looking for a panel by its target number would find the wrong one.
    EXPECT_NE(page.find("<input type=\"radio\" name=\"tt\" id=\"t0\" checked><input type=\"radio\" name=\"tt\" "
                        "id=\"t1\"><input type=\"radio\" name=\"tt\" id=\"t2\"><div class=\"tabbar\">"),
              std::string::npos);
    // A tab has one chip for all its legs and shows the worst of them. The later refusal therefore
    // hides the earlier fill at target 3, which the panel still lists.
    EXPECT_NE(page.find("<label for=\"t1\">IB &amp; co <span class=\"chip bad\">the broker refused it</span></label>"
                        "<label for=\"t2\">target 1 <span class=\"chip warn\">sent, no answer from the broker "
                        "yet</span></label>"),
              std::string::npos);
    EXPECT_NE(page.find("#t2:focus-visible"), std::string::npos);
    const auto p1 = page.find("<div class=\"panel\" id=\"p1\">");
    const auto p2 = page.find("<div class=\"panel\" id=\"p2\">");
    // Both positions must be valid before the page is cut: the first panel reaches up to the
    // second, the second to the end of the page.
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    const std::string panel1 = page.substr(p1, p2 - p1);
    EXPECT_EQ(count(panel1, "<div class=\"act\">"), 2u) << "both copies at target 3, in action order";
    EXPECT_LT(panel1.find("<span class=\"chip good\">filled</span>"),
              panel1.find("<span class=\"chip bad\">the broker refused it</span>"));
    // The closing order has its own clock: INGEST at 5 s and WIRE_OUT at 6 s make 1000.0 ms. The
    // refusal counts neither as first answer nor as execution. Of the doubled quotes around the
    // message only the outer pair is removed.
    EXPECT_NE(panel1.find("&middot; uid 31 &middot; broker order 4400 &middot; To the wire 1000.0 ms &middot; First "
                          "answer - ms &middot; Executed - ms</div><p class=\"note\"><span class=\"chip "
                          "bad\">why</span> &quot;no margin&quot;</p>"),
              std::string::npos)
        << panel1;
    const std::string panel2 = page.substr(p2);
    // Zero for uid or broker order is shown as a dash, not as a number.
    EXPECT_NE(panel2.find("&middot; uid - &middot; broker order - &middot;"), std::string::npos);

    // Hand-made legs: an unsettled outcome, and two legs of equal rank at one target.
    action a;
    // These actions go straight to render without the grouping step, so legs can hold states
    // chosen by hand. A leg whose outcome was never set shows as unknown.
    a.ticket = 5;
    a.stamp = "s";
    leg unsettled;
    unsettled.target = 1;
    leg never_left = unsettled;
    never_left.target = 2;
    never_left.outcome = outcome::never_left;
    leg refused = never_left;
    refused.outcome = outcome::refused;
    a.legs = {unsettled, never_left};
    // The copy keeps ticket and stamp and gets one leg of its own at target 2. That target now has
    // never_left from the first action and refused from the second, and the first must be the one
    // on the tab.
    action b = a;
    b.legs = {refused};
    page = routing::trace::render({a, b}, readable(5));
    EXPECT_NE(page.find("<label for=\"t1\">target 1 <span class=\"chip neutral\">unknown</span></label>"),
              std::string::npos);
    EXPECT_NE(page.find("<label for=\"t2\">target 2 <span class=\"chip bad\">never left this copier</span></label>"),
              std::string::npos)
        << "of equal ranks the earlier wins";
}

TEST(TracePage, FromTheTrailAsWrittenInGerman) {
    vlx_test::temp_dir tmp;
    const bool was_async = qv_log::async();
    // With asynchronous logging the lines might not be in the file yet when it is read below. The
    // former mode is put back after the last emit, since the setting is shared by the whole
    // process.
    qv_log::set_async(false);
    evlog::init(tmp.str(), 1, 0);
    evlog::emit(evlog::MT_RECV, {"S1", 0, 4711}, "f", "msg");
    evlog::emit(evlog::INGEST, {"S1", 0, 4711}, "f", "open buy=1 ot=2 type=LMT sym=AAPL lots=0.50");
    evlog::emit(evlog::PLAN, {"S1", 2, 4711}, "f", "plan");
    evlog::emit(evlog::WIRE_OUT, {"S1", 2, 4711, 0, 700}, "f", "PLACE");
    // This line has no ticket. It is joined to the order by uid 700, which the WIRE_OUT line
    // before it carries, and it brings in broker order 55.
    evlog::emit(evlog::WIRE_IN, {"S1", 2, 0, 0, 700, 55}, "f", "status=Submitted");
    evlog::emit(evlog::FILL, {"S1", 2, 4711, 0, 700, 55}, "f", "BOT 50");
    evlog::init("", 25, 2);
    qv_log::set_async(was_async);

    std::vector<line> lines;
    ASSERT_TRUE(trail_view::read_lines((tmp / "main.csv").string(), lines));
    // One line for each of the six emits; the page prints the same number at the end of this test.
    ASSERT_EQ(lines.size(), 6u);
    page_input in = readable(4711);
    in.lines_read = static_cast<int32_t>(lines.size());
    // Switched only after the trail was written and read, so the language can affect nothing but
    // the page.
    i18n::lang_scope german(i18n::de);
    const std::string page = page_of(lines, in);
    EXPECT_NE(page.find("<title>Auftragsverfolgung 4711</title>"), std::string::npos);
    // The context's name follows the language; side, type, size and symbol are the order's own.
    EXPECT_NE(page.find(std::string(i18n::tr("INITIAL")) + " BUY LMT 0.50 AAPL"), std::string::npos);
    // The only target has number 2 but sits in the first tab after the source, hence t1. It has no
    // name in the input, so the translated fallback is shown.
    EXPECT_NE(page.find("<label for=\"t1\">Ziel 2 <span class=\"chip good\">"), std::string::npos);
    EXPECT_NE(page.find("&middot; uid 700 &middot; Broker-Auftrag 55 &middot;"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"step good\">FILL</td>"), std::string::npos);
    EXPECT_NE(page.find("&middot; 6 "), std::string::npos);
}

}  // namespace trace_page_test
