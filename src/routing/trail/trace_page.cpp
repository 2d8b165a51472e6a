// The order trace page of one source ticket: head, a note on what was read, then either why nothing can be shown or
// the summary "What the source did", the tabs and the explanation boxes; last the footer.
#include "src/routing/trail/trace_page.h"

#include "src/config/i18n.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/trail/journal_source.h"
#include "src/routing/trail/trace_grouping.h"

namespace routing::trace {

namespace {

using routing::perf::esc;
using routing::perf::fill_args;
using routing::trail::action;
using routing::trail::leg;

// Takes source and symbol from the first action that has one, since single actions may lack them.
// The time span runs from the first non-empty stamp to the stamp of the last action, which relies
// on the list being in journal order. Empty parts are left out together with their separator.
std::string subtitle_of(const std::vector<action>& page, long long ticket) {
    std::string first, last, source, symbol;
    for (const auto& a : page) {
        if (first.empty()) first = a.stamp;
        if (source.empty()) source = a.source;
        if (symbol.empty()) symbol = a.symbol;
    }
    if (!page.empty()) last = page.back().stamp;
    std::string out = fill_args(i18n::tr("Source order <b>#1</b>"), std::to_string(ticket));
    if (!symbol.empty()) out += " &middot; " + esc(symbol);
    if (!source.empty()) out += " &middot; " + esc(source);
    if (!first.empty()) {
        out += " &middot; " + esc(first);
        // A page with one action, or with equal stamps, shows the time once instead of a span from
        // a moment to itself.
        if (last != first) out += " &rarr; " + esc(last);
    }
    return out;
}

// Condenses an action into one table row. Its chip is decided in three stages: by the worst leg if
// there is one, else by the ignore reason recorded for the ticket, else by whether the action was
// armed.
std::string summary_row(const action& a, const page_input& input) {
    // CLOSE-BY, RECONCILE, REFUSED and an unrecognised message never ask for an order; any other armed message
    // without a copy had nothing to change.
    const bool nothing_to_send =
        a.legs.empty() && a.armed && a.context != 0 && a.context != 8 && a.context != 9 && a.context != 10;
    // The phrase is chosen first and then translated, so both English texts must exist as
    // translation keys.
    std::string result = routing::trail::result_summary(a, i18n::tr(nothing_to_send ? "nothing to send" : "no order"));
    const leg* shown = routing::trail::worst_leg(a);
    std::string chip_class;
    if (shown) {
        // The outcome becomes a tone and the tone a class name, the same route the tabs take, so
        // the colours agree. An action that was not armed stays dim whatever its worst leg shows.
        chip_class = a.armed ? routing::trail::state_class(routing::trail::outcome_tone(static_cast<int>(shown->outcome)))
                             : "dim";
    } else if (const auto it = input.ignored.find(a.ticket); it != input.ignored.end()) {
        // The reason goes in unescaped because the whole result is escaped when the chip is
        // written below; escaping it here as well would show entities as text.
        result = fill_args(i18n::tr("not copied: #1"), it->second.first);
        chip_class = "warn";
    } else {
        chip_class = a.armed ? "neutral" : "dim";
    }
    std::string out = "<tr><td class=\"when\">";
    out += esc(a.stamp);
    out += "</td><td><b>";
    out += esc(detail::action_title(a));
    out += "</b></td><td class=\"num\">";
    out += std::to_string(a.legs.size());
    out += "</td><td><span class=\"chip ";
    out += chip_class;
    out += "\">";
    out += esc(result);
    out += "</span></td><td class=\"num\">";
    if (shown) {
        // All three latencies come from the one leg that also set the chip, so they describe a
        // single copy and are not the slowest values across all legs.
        out += routing::trail::latency_ms(shown->wire_out_us) + " / " + routing::trail::latency_ms(shown->wire_in_us) +
               " / " + routing::trail::latency_ms(shown->fill_us);
    } else {
        out += "-";
    }
    out += "</td></tr>";
    return out;
}

// Writes one row per action of the page, in the order given. The headings must stay in step with
// the five cells summary_row writes.
std::string summary_section(const std::vector<action>& page, const page_input& input) {
    std::string out = "<section><h2>";
    out += i18n::tr("What the source did");
    out += "</h2><table class=\"tr\"><tr><th>";
    out += i18n::tr("when");
    out += "</th><th>";
    out += i18n::tr("action");
    out += "</th><th>";
    out += i18n::tr("targets");
    out += "</th><th>";
    out += i18n::tr("result");
    out += "</th><th>";
    out += i18n::tr("to wire / answer / filled (ms, worst target)");
    out += "</th></tr>";
    for (const auto& a : page) out += summary_row(a, input);
    out += "</table></section>";
    return out;
}

// A note with a chip in front: the page's answer when there is nothing to follow.
std::string chip_note(const char* chip_class, const char* chip, const char* text) {
    // Meant for fixed captions only, because neither chip nor text is escaped. The NOT READ note
    // carries an arrow entity that escaping would turn into visible code, so text from the trail
    // must not be passed in here.
    std::string out = "<p class=\"note\"><span class=\"chip ";
    out += chip_class;
    out += "\">";
    out += i18n::tr(chip);
    out += "</span> ";
    out += i18n::tr(text);
    out += "</p>";
    return out;
}

}  // namespace

// Narrows the trail to the ticket's actions first; the subtitle, summary and tabs all work on that
// subset. The head and the note on what was read are written in every case, then one of three
// bodies follows, and the footer closes the page.
std::string render(const std::vector<action>& actions, const page_input& input) {
    const std::vector<action> page = actions_of(actions, input.ticket);
    // One list serves both the style sheet and the tabs, which keeps the numbering of the two in
    // agreement.
    const std::vector<int32_t> targets = detail::target_list(page);
    const std::string ticket = std::to_string(input.ticket);

    std::string out = routing::perf::page_open(fill_args(i18n::tr("Order trace #1"), ticket), i18n::tr("Order trace"),
                                               subtitle_of(page, input.ticket), i18n::tr("Dark / light"));
    // The extra one is the source tab, numbered 0: two targets need rules for tabs 0, 1 and 2. The
    // sheet is written before the branches below because the notes of the failing cases use its
    // chip styles too.
    out += detail::extra_css(targets.size() + 1);
    out += "<p class=\"note\">";
    out += fill_args(i18n::tr("Read from <code>#1</code> &middot; #2 line(s) of the order history. Only the open file "
                              "is searched, not the rotated ones."),
                     esc(input.trail_path), std::to_string(input.lines_read));
    out += "</p>";
    // An unread trail can leave the page empty as well, so this test must come first; otherwise
    // the reader would be told that the ticket is absent when nobody looked.
    if (!input.trail_read) {
        out += chip_note("bad", "NOT READ",
                         "The order history could not be opened, so this page could not look. That is not the same "
                         "as an order nobody copied. Check that the order history is switched on (Settings &rarr; Log "
                         "files).");
    } else if (page.empty()) {
        out += chip_note("warn", "NOT FOUND",
                         "This number appears nowhere in the open order history. It may be older than the current "
                         "file, or it never reached this copier - the source's own log says which.");
    } else {
        out += summary_section(page, input);
        out += detail::tabs_block(page, targets, input);
        out += detail::explanation_section();
    }
    // Reached by all three bodies, so the document that page_open began is completed even when
    // only a note was shown.
    out += routing::perf::page_close(i18n::tr("Written fresh on every open. No network: this page is a file."));
    return out;
}

}  // namespace routing::trace
