// The last block of the order trace page: what the steps, the three times and the three numbers of a copy mean.
// Step names, identifier names and the whole figures table stay in English in every language: they are the words
// the trail and a support reply use.
#include "src/config/i18n.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/trail/trace_docs.h"
#include "src/routing/trail/trace_grouping.h"
#include "src/routing/trail/trace_page.h"

namespace routing::trace::detail {

namespace {

using routing::perf::esc;
using routing::perf::why_box;

// Translation comes before escaping because the lookup needs the English source text unchanged;
// escaping the result then makes any markup character in a translation show as text.
std::string escaped_tr(const char* text) { return esc(i18n::tr(text)); }

// Builds the step legend from the step_docs table, which also sets the row count, so a row added
// there appears here without a change. Column headings are inserted as i18n::tr returns them,
// while the cells are escaped.
std::string steps_box() {
    std::string body = "<table class=\"tr\"><tr><th>";
    body += i18n::tr("step");
    body += "</th><th>";
    body += i18n::tr("what happened");
    body += "</th><th>";
    body += i18n::tr("did it reach the target?");
    body += "</th></tr>";
    std::size_t n = 0;
    const routing::trail::step_doc* rows = routing::trail::step_docs(n);
    for (std::size_t i = 0; i < n; ++i) {
        body += "<tr><td class=\"step ";
        // The colour comes from the same step_state and state_class pair that steps_table uses, so
        // a step looks alike in the legend and in a trace. For example "FILL" gives state 1 and
        // class "good", and "MT_RECV" gives 0 and "neutral".
        body += routing::trail::state_class(static_cast<int>(routing::trail::step_state(rows[i].step)));
        body += "\">";
        // Escaped but not translated, so that a reader can match the word with the step column of
        // the tabs.
        body += esc(rows[i].step);
        body += "</td><td>";
        body += escaped_tr(rows[i].what);
        body += "</td><td>";
        body += escaped_tr(rows[i].reached);
        body += "</td></tr>";
    }
    body += "</table><p>";
    body += escaped_tr(
        "Not every order passes every step: MT_RECV, MT_POP, WIRE_OUT and the broker's answers are always written, "
        "while INGEST, PLAN and CMD_Q are written only for the kinds of order this copier handles on its current "
        "path. A missing step is therefore not by itself a fault. What matters for delivery is the right-hand "
        "column.");
    body += "</p>";
    return why_box(i18n::tr("What do MT_RECV, PLAN, WIRE_OUT and the other steps mean?"), body);
}

// Only the column headings, the closing paragraph and the box title are translated here. The rows
// of lat_cols are escaped as they stand, so a new row needs no entry in the translations.
std::string figures_box() {
    std::string body = "<table class=\"tr\"><tr><th>";
    body += i18n::tr("figure");
    body += "</th><th>";
    body += i18n::tr("what it measures");
    body += "</th></tr>";
    std::size_t n = 0;
    const routing::trail::lat_col* rows = routing::trail::lat_cols(n);
    for (std::size_t i = 0; i < n; ++i) {
        body += "<tr><td><b>";
        body += esc(rows[i].name);
        body += "</b></td><td>";
        body += esc(rows[i].measures);
        body += "</td></tr>";
    }
    body += "</table><p>";
    body += escaped_tr(
        "All times are measured from the moment the message reached this copier. What happened before that - the "
        "terminal noticing the trade, the plugin, the network - carries no timestamp in the message and cannot be "
        "measured from here.");
    body += "</p>";
    return why_box(i18n::tr("What do the three times measure - and why is one missing?"), body);
}

// Mixes both treatments within a row: the name is escaped as it stands, so it keeps its spelling
// in every language, and the description goes through escaped_tr. id_docs sets n, which bounds the
// loop.
std::string numbers_box() {
    std::string body = "<table class=\"tr\"><tr><th>";
    body += i18n::tr("name");
    body += "</th><th>";
    body += i18n::tr("what it is");
    body += "</th></tr>";
    std::size_t n = 0;
    const routing::trail::id_doc* rows = routing::trail::id_docs(n);
    for (std::size_t i = 0; i < n; ++i) {
        body += "<tr><td><b>";
        body += esc(rows[i].name);
        body += "</b></td><td>";
        body += escaped_tr(rows[i].what);
        body += "</td></tr>";
    }
    body += "</table>";
    return why_box(i18n::tr("The order carries three different numbers - which is which?"), body);
}

}  // namespace

// Takes nothing from the trace, so its content depends on the fixed tables and the calling
// thread's language alone. The boxes answer the reader's questions in page order: first the steps,
// then the latencies, then the identifiers.
std::string explanation_section() { return "<section>" + steps_box() + figures_box() + numbers_box() + "</section>"; }

}  // namespace routing::trace::detail
