// The small pieces the order trace page is assembled from: the steps table, the extra style sheet with its radio
// tabs, an action's title, a target's name and the unquoting of a trail text.
#include <cstdio>

#include "src/config/i18n.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/trail/trace_docs.h"
#include "src/routing/trail/trace_grouping.h"
#include "src/routing/trail/trace_page.h"

namespace routing::trace::detail {

namespace {

using routing::perf::esc;

// A positive number in decimal, else "-".
std::string number_or_dash(int64_t n) { return n < 1 ? std::string("-") : std::to_string(n); }

// The chip and step classes here must match the names state_class returns. Colours are custom
// properties that these rules use but do not define, so the surrounding page has to supply them.
// Panels start hidden, and extra_css adds the rules that reveal one. The radio inputs are made
// transparent rather than removed from display, because a removed input could not take keyboard
// focus. The number cells carry the table prefix so that they outweigh the left alignment set for
// all cells.
constexpr const char* fixed_rules =
    ".chip{display:inline-block;border-radius:6px;padding:1px 8px;font-size:12px;font-weight:600;border:1px solid "
    "var(--hair)}"
    ".chip.good{color:var(--good);border-color:var(--good)}"
    ".chip.warn{color:var(--warn);border-color:var(--warn)}"
    ".chip.bad{color:var(--bad);border-color:var(--bad)}"
    ".chip.dim,.chip.neutral{color:var(--ink2)}"
    "table.tr{border-collapse:collapse;width:100%;font-size:13px;margin:6px 0 14px 0;background:var(--surface);"
    "border:1px solid var(--hair);border-radius:10px;overflow:hidden}"
    "table.tr th{text-align:left;font-weight:600;color:var(--ink2);font-size:12px;padding:7px 10px;border-bottom:1px "
    "solid var(--hair)}"
    "table.tr td{padding:6px 10px;border-bottom:1px solid var(--grid);vertical-align:top;text-align:left}"
    "table.tr tr:last-child td{border-bottom:none}"
    "td.when{white-space:nowrap;font-variant-numeric:tabular-nums;color:var(--ink2)}"
    "table.tr td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "td.step{white-space:nowrap;font-weight:600}"
    "td.step.good{color:var(--good)}"
    "td.step.warn{color:var(--warn)}"
    "td.step.bad{color:var(--bad)}"
    "td.step.neutral{color:var(--ink2)}"
    "td.msg{word-break:break-word;font-family:ui-monospace,Consolas,monospace;font-size:12px}"
    ".act{margin:18px 0 0 0}"
    ".act h3{font-size:14px;margin:0 0 2px 0;font-weight:600}"
    ".act .meta{color:var(--ink2);font-size:12.5px}"
    ".tabs{margin-top:22px}"
    ".tabs>input{position:absolute;opacity:0;pointer-events:none}"
    ".tabbar{display:flex;flex-wrap:wrap;gap:4px;border-bottom:1px solid var(--hair)}"
    ".tabbar label{cursor:pointer;padding:8px 14px;border:1px solid transparent;border-bottom:none;border-radius:9px "
    "9px 0 0;color:var(--ink2);font-size:13px;display:flex;align-items:center;gap:8px}"
    ".tabbar label:hover{color:var(--ink)}"
    ".panel{display:none;padding:4px 2px 0 2px}";

}  // namespace

// Strips exactly one pair and leaves inner quotes alone. The length test matters for a text that
// is a single quote character: it is both front and back, and without the test it would vanish.
std::string unquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string target_name(const page_input& input, int target) {
    // An empty tag is treated like a missing one, so a tab or cell does not end up without a name;
    // target 3 then reads "target 3" in English.
    if (const auto it = input.target_names.find(target); it != input.target_names.end() && !it->second.empty())
        return it->second;
    return routing::perf::fill_args(i18n::tr("target #1"), std::to_string(target));
}

// Each optional part brings its own leading space, so a missing part leaves no gap. Side 2, type
// LIMIT, 0.5 lots and symbol EURUSD give the context name followed by "SELL LIMIT 0.50 EURUSD".
// Any side other than 1 or 2 is left out.
std::string action_title(const routing::trail::action& action) {
    std::string out = routing::trail::context_name(action.context);
    if (action.side == 1 || action.side == 2) {
        out += ' ';
        out += action.side == 1 ? "BUY" : "SELL";
    }
    if (!action.type.empty()) {
        out += ' ';
        out += action.type;
    }
    if (action.lots > 0) {
        char buf[64];
        // Two decimals round small sizes: 0.004 lots pass the test above and still print as 0.00.
        // The buffer size passed here bounds the output, so an extreme value is cut off instead of
        // overrunning it.
        std::snprintf(buf, sizeof buf, " %.2f", action.lots);
        out += buf;
    }
    if (!action.symbol.empty()) {
        out += ' ';
        out += action.symbol;
    }
    return out;
}

// Writes the lines in the order given, with no sorting or filtering. The show_target test occurs
// twice, for the heading and for the cell in each row; both must stay in step or the columns
// shift.
std::string steps_table(const std::vector<routing::trail::line>& lines, bool show_target, const page_input& input) {
    std::string out = "<table class=\"tr\"><tr><th>";
    out += i18n::tr("when");
    out += "</th><th>";
    out += i18n::tr("step");
    out += "</th>";
    if (show_target) {
        out += "<th>";
        out += i18n::tr("target");
        out += "</th>";
    }
    out += "<th>uid</th><th>";
    out += i18n::tr("broker order");
    out += "</th><th>";
    out += i18n::tr("what happened");
    out += "</th></tr>";
    for (const auto& l : lines) {
        out += "<tr><td class=\"when\">";
        out += esc(l.stamp);
        out += "</td><td class=\"step ";
        // Goes through the numeric state, so a kind that step_state does not list gets the neutral
        // class and still appears in the table.
        out += routing::trail::state_class(static_cast<int>(routing::trail::step_state(l.kind)));
        out += "\">";
        out += esc(l.kind);
        out += "</td>";
        if (show_target) {
            out += "<td>";
            // A target below 1 means the line names none, so it gets a dash instead of a made-up
            // target name. The name is plain text and is escaped here.
            out += l.target < 1 ? std::string("-") : esc(target_name(input, l.target));
            out += "</td>";
        }
        out += "<td class=\"num\">";
        out += number_or_dash(l.uid);
        out += "</td><td class=\"num\">";
        out += number_or_dash(l.orderid);
        out += "</td><td class=\"msg\">";
        // Unquoting has to come first, because it looks for raw double quotes, which escaping may
        // replace.
        out += esc(unquote(l.text));
        out += "</td></tr>";
    }
    out += "</table>";
    return out;
}

// The argument counts the source tab too. For each number N the rules tie the input tN to the
// panel pN and to the label for tN, so these ids must match the ones tabs_block writes. A count
// that is too small would leave the last tabs selectable but their panels hidden.
std::string extra_css(std::size_t tabs) {
    std::string out = "<style>";
    out += fixed_rules;
    for (std::size_t i = 0; i < tabs; ++i) {
        const std::string n = std::to_string(i);
        // The ids make this rule outweigh the plain panel rule that hides every panel, so for N =
        // 2 a checked t2 displays p2 and the others stay hidden.
        out += "#t" + n + ":checked~.panels #p" + n + "{display:block}";
        out += "#t" + n + ":checked~.tabbar label[for=\"t" + n +
               "\"]{background:var(--surface);color:var(--ink);border-color:var(--hair);font-weight:600}";
        // The input itself is invisible, so the keyboard focus is drawn on its label; without this
        // a keyboard user could not see which tab is focused.
        out += "#t" + n + ":focus-visible~.tabbar label[for=\"t" + n + "\"]{outline:2px solid var(--series-1)}";
    }
    out += "</style>";
    return out;
}

}  // namespace routing::trace::detail
