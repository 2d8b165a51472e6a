// The order trace page's tabs: a source tab with what arrived and how it was read, and one tab per target with every
// copy that went there. Hidden radio inputs come first, then the bar of labels and the panels as their siblings, so
// the extra style sheet's "#tN:checked~" rules switch them without a script.
#include <algorithm>

#include "src/config/i18n.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/trail/journal_source.h"
#include "src/routing/trail/trace_grouping.h"
#include "src/routing/trail/trace_page.h"

namespace routing::trace::detail {

namespace {

using routing::perf::esc;
using routing::perf::fill_args;
using routing::trail::action;
using routing::trail::leg;

// The outcome helpers used in this file take a plain int, so the enum is converted in this one
// place.
int outcome_of(const leg& l) { return static_cast<int>(l.outcome); }

const char* chip_of(int outcome) { return routing::trail::state_class(routing::trail::outcome_tone(outcome)); }

// Returns finished markup with the label already escaped, so callers insert it as it is; escaping
// it again would show the tags as text.
std::string chip(int outcome) {
    std::string out = "<span class=\"chip ";
    out += chip_of(outcome);
    out += "\">";
    out += esc(routing::trail::outcome_label(outcome));
    out += "</span>";
    return out;
}

// The worst outcome over every leg with this target, walking the actions and their legs in order.
int worst_outcome(const std::vector<action>& actions, int32_t target) {
    // A null pointer stands for no leg seen yet, so the first match is taken whatever its rank.
    // The comparison is strict, so among legs of equal rank the earliest one stays.
    const leg* worst = nullptr;
    for (const auto& a : actions)
        for (const auto& l : a.legs)
            if (l.target == target &&
                (!worst || routing::trail::outcome_rank(outcome_of(l)) > routing::trail::outcome_rank(outcome_of(*worst))))
                worst = &l;
    // Without a matching leg the answer is unsettled. tabs_block does not meet that case as long
    // as its targets come from target_list over the same actions.
    return worst ? outcome_of(*worst) : static_cast<int>(routing::trail::outcome::unsettled);
}

// Shows the action's own lines, not those of its legs, which target_item prints under their
// target. It appends to out, so the blocks follow in the order of the calls.
void source_item(std::string& out, const action& a, const page_input& input) {
    out += "<div class=\"act\"><h3>";
    out += esc(action_title(a));
    out += "</h3><div class=\"meta\">";
    out += esc(a.stamp);
    out += " &middot; ";
    out += fill_args(i18n::tr("ticket #1"), std::to_string(a.ticket));
    if (a.posid != 0) {
        out += " &middot; ";
        out += fill_args(i18n::tr("position #1"), std::to_string(a.posid));
    }
    out += "</div>";
    // The ignore reason is looked up by ticket, and several actions can share one. Testing the
    // legs first keeps the note away from an action that did lead to a copy.
    if (a.legs.empty())
        if (const auto it = input.ignored.find(a.ticket); it != input.ignored.end()) {
            out += "<p class=\"note\"><span class=\"chip warn\">";
            // Unlike in the summary row, the reason is escaped before it is filled in, because
            // this chip is written without a later escape.
            out += fill_args(i18n::tr("not copied: #1"), esc(it->second.first));
            out += "</span> ";
            out += esc(it->second.second);
            out += "</p>";
        }
    out += steps_table(a.lines, false, input);
    out += "</div>";
}

// The value is in microseconds and latency_ms turns it into the text shown; the unit is added
// after whatever text comes back.
void latency(std::string& out, const char* caption, int64_t us) {
    out += i18n::tr(caption);
    out += ' ';
    out += routing::trail::latency_ms(us);
    out += " ms";
}

// Describes one copy, so an action with several legs is repeated with the same title and stamp but
// different numbers. A uid or broker order below 1 means none is known and is shown as a dash, not
// as a zero that could be taken for a real number.
void target_item(std::string& out, const action& a, const leg& l, const page_input& input) {
    out += "<div class=\"act\"><h3>";
    out += esc(action_title(a));
    out += ' ';
    out += chip(outcome_of(l));
    out += "</h3><div class=\"meta\">";
    out += esc(a.stamp);
    out += " &middot; uid ";
    out += l.uid < 1 ? std::string("-") : std::to_string(l.uid);
    out += " &middot; ";
    out += fill_args(i18n::tr("broker order #1"), l.orderid < 1 ? std::string("-") : std::to_string(l.orderid));
    out += " &middot; ";
    latency(out, "To the wire", l.wire_out_us);
    out += " &middot; ";
    latency(out, "First answer", l.wire_in_us);
    out += " &middot; ";
    latency(out, "Executed", l.fill_us);
    out += "</div>";
    // The reason appears whenever the leg holds an error text, independent of the outcome on the
    // chip. It is unquoted before escaping, as in the steps table.
    if (!l.error_text.empty()) {
        out += "<p class=\"note\"><span class=\"chip bad\">";
        out += i18n::tr("why");
        out += "</span> ";
        out += esc(unquote(l.error_text));
        out += "</p>";
    }
    out += steps_table(l.lines, false, input);
    out += "</div>";
}

}  // namespace

// The position in this list decides the tab number, so order matters: legs to targets 4, 2, 4 give
// the list 4, 2, and target 4 gets tab 1. A sorted set would lose that order.
std::vector<int32_t> target_list(const std::vector<action>& actions) {
    std::vector<int32_t> out;
    for (const auto& a : actions)
        for (const auto& l : a.legs)
            if (std::find(out.begin(), out.end(), l.target) == out.end()) out.push_back(l.target);
    return out;
}

// Expects the targets found in these same actions, and a style sheet made for one tab more than
// there are targets. The inputs share one name, so the browser keeps a single one checked and one
// panel visible.
std::string tabs_block(const std::vector<action>& actions, const std::vector<int32_t>& targets,
                       const page_input& input) {
    std::string out = "<div class=\"tabs\">";
    // The bound is inclusive because number 0 is the source tab; with no targets there is still
    // that one tab.
    for (std::size_t i = 0; i <= targets.size(); ++i) {
        out += "<input type=\"radio\" name=\"tt\" id=\"t";
        out += std::to_string(i);
        // One input must start checked, since the style sheet hides each panel until its input is
        // checked and the page would otherwise open without content.
        out += i == 0 ? "\" checked>" : "\">";
    }
    out += "<div class=\"tabbar\"><label for=\"t0\">";
    out += i18n::tr("Source");
    out += "</label>";
    for (std::size_t k = 1; k <= targets.size(); ++k) {
        out += "<label for=\"t";
        out += std::to_string(k);
        out += "\">";
        // Tab numbers start at 1 for targets while the list starts at 0, so tab 2 belongs to
        // targets[1]. The panel loop below uses the same shift; changing one alone would put
        // copies under the wrong label.
        out += esc(target_name(input, targets[k - 1]));
        out += ' ';
        out += chip(worst_outcome(actions, targets[k - 1]));
        out += "</label>";
    }
    out += "</div><div class=\"panels\"><div class=\"panel\" id=\"p0\"><p class=\"note\">";
    out += i18n::tr(
        "What arrived from the source and how this copier read it - the steps that belong to no target yet. Every "
        "time on the target tabs is measured from the arrival shown here.");
    out += "</p>";
    // Every action appears here, also one without legs, which has no block on any target tab.
    for (const auto& a : actions) source_item(out, a, input);
    out += "</div>";
    for (std::size_t k = 1; k <= targets.size(); ++k) {
        out += "<div class=\"panel\" id=\"p";
        out += std::to_string(k);
        out += "\">";
        for (const auto& a : actions)
            for (const auto& l : a.legs)
                if (l.target == targets[k - 1]) target_item(out, a, l, input);
        out += "</div>";
    }
    out += "</div></div>";
    return out;
}

}  // namespace routing::trace::detail
