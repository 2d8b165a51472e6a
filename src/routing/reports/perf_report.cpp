// The per-source report: the working set gathered once, the page from its head to its foot, and the two files.
#include "src/routing/reports/perf_report.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/perf/perf_chart.h"
#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_mt_block.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/dashboard_ai.h"
#include "src/routing/reports/perf_ai_prompts.h"
#include "src/routing/reports/perf_dashboard.h"

namespace perf_report {

namespace {

using routing::perf::esc;
using routing::perf::fill_args;
using routing::perf::stat_tile;

// The starting equity that drawdowns are measured against. The summary, the texts that quote it
// and the deposit in the MetaTrader block all take it from here, so they cannot drift apart.
constexpr double k_equity = 10000.0;

// Translates into the interface's current language; unlike the dashboard's sections, this page is
// not given a language of its own.
std::string tr(const char* text) { return i18n::tr(text); }

std::string f(double v, int decimals) { return routing::perf::fixed(v, decimals); }

std::string d(long long v) { return std::to_string(v); }

// Adds only the plus, since a negative number brings its own sign: 330 minutes give "+5.5", -210
// give "-3.5" and 0 gives "+0.0".
std::string utc_hours(int offset_minutes) { return (offset_minutes >= 0 ? "+" : "") + f(offset_minutes / 60.0, 1); }

// Everything the page and the CSV are made from. write_for fills it step by step, and the builders
// below take it as const, so page and trade list rest on the same rows. The shared_ptr keeps the
// source object alive until the writing is done.
struct working_set {
    std::shared_ptr<zorb_metatrader> source;
    std::vector<routing::perf::row> rows;
    int offset = 0;
    std::vector<routing::perf::trade> trades;
    // Lots still open at the end of the ledger, filled by build_trades; they are listed on the
    // page but are not part of trades.
    std::vector<routing::perf::open_lot> open;
    routing::perf::summary summary;
    // Counts of events, not of trades. Each row falls into exactly one of the four, so they add up
    // to rows.size().
    long long copied = 0, shadow = 0, ignored = 0, other = 0;
    std::vector<routing::perf::bucket> by_hour, by_weekday, by_month, by_symbol;
    std::string name;
    int64_t now_us = 0;
};

// Gives null when the globals or the registry are absent or the registry is of another type;
// otherwise the answer is the registry's own. Callers have to test the result.
std::shared_ptr<zorb_metatrader> find_source(long long source_id) {
    const std::shared_ptr<zorb_globals> globals = global_state_link::get();
    const auto registry = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    return registry ? registry->key2mti(source_id) : nullptr;
}

// Builds the question for the chat model and returns the finished card. It is part of building the
// page, so the report waits here for as long as read_ai takes.
std::string ai_card(const working_set& w) {
    const routing::ai::settings settings = routing::ai::load_settings();
    perf_dashboard::reading_ask ask;
    ask.stamp = routing::perf::stamp(w.now_us, w.offset, true);
    ask.min_bucket_n = 20;
    ask.request = perf_dashboard::kSourceRequest;
    // The request itself is English, so the language of the answer has to be named separately.
    ask.answer_lang = i18n::current();
    ask.lang = i18n::current();
    // With the AI switched off no digest is put together, yet read_ai and section still run, so
    // the card is written with an empty list of sources.
    if (settings.enabled) {
        routing::ai::digest_source s;
        // Redaction swaps the name for "s1"; the kind, the summary and the buckets go along either
        // way.
        s.id = settings.redact ? "s1" : w.name;
        s.kind = w.source->kind_name().str();
        s.summary = w.summary;
        s.by_hour = w.by_hour;
        s.by_weekday = w.by_weekday;
        s.by_symbol = w.by_symbol;
        ask.sources.push_back(std::move(s));
    }
    return routing::ai::section(perf_dashboard::read_ai(settings, ask), tr("what kind of source this is"));
}

// Each tile shows a dash when its basis is missing, because a 0 would read as a measured result.
// The last argument sets the tone: 1 good, -1 bad, 0 neutral.
std::string tiles(const routing::perf::summary& s) {
    const std::string none = "&ndash;";
    std::string out = "<section class=\"kpis\">";
    out += stat_tile(tr("Net"), s.priced >= 1 ? f(s.net, 2) : none, fill_args(tr("#1 priced trade(s)"), d(s.priced)),
                     s.net > 0   ? 1
                     : s.net < 0 ? -1
                                 : 0);
    // A factor of exactly 1.0 counts as good. Without a factor the tile stays neutral and its
    // small text takes the place of the explanation.
    out += stat_tile(tr("Profit factor"), s.has_profit_factor ? f(s.profit_factor, 2) : none,
                     s.has_profit_factor ? tr("gross win / gross loss") : tr("no losing trade yet"),
                     s.has_profit_factor ? (s.profit_factor < 1.0 ? -1 : 1) : 0);
    out += stat_tile(tr("Win rate"), s.priced >= 1 ? f(s.win_rate * 100, 1) + " %" : none,
                     fill_args(tr("#1 of #2"), d(s.won), d(s.priced)), 0);
    // max_dd_rel is a fraction: 0.125 prints as "12.5 %". A drawdown is either bad or neutral,
    // never good.
    out += stat_tile(tr("Max drawdown"), s.has_equity ? f(s.max_dd_rel * 100, 1) + " %" : none,
                     s.has_equity ? fill_args(tr("against a starting equity of #1"), f(k_equity, 0))
                                  : tr("no closed trade with a price"),
                     s.has_equity && s.max_dd_rel > 0 ? -1 : 0);
    out += stat_tile(tr("Expectancy"), s.priced >= 1 ? f(s.expectancy, 3) : none, tr("per priced trade"),
                     s.expectancy > 0   ? 1
                     : s.expectancy < 0 ? -1
                                        : 0);
    out += stat_tile(tr("Unpriced"), d(s.unpriced),
                     s.unpriced > 0 ? tr("counted, in no money figure") : tr("every trade carries a price"), 0);
    return out + "</section>";
}

// Writes the page from its head to the verdict table. The name is escaped at each use because it
// goes straight into the markup.
std::string upper_half(const working_set& w) {
    const std::string title = fill_args(tr("Performance - #1"), esc(w.name));
    const std::string sub =
        fill_args(tr("written #1 local (UTC#2 h) &middot; #3 event(s) in the source order book"),
                  routing::perf::stamp(w.now_us, w.offset, true), utc_hours(w.offset), d((long long)w.rows.size()));
    std::string page = routing::perf::page_open(title, esc(w.name), sub, tr("Dark / light"));
    page += ai_card(w);
    page += tiles(w.summary);
    page += "<section>" +
            routing::perf::why_box(
                tr("These are the SOURCE's own prices, and money is price points x size"),
                fill_args(tr("<p>This is the <b>virtual</b> book: priced with the source's own prices, and it scores "
                             "<b>every signal</b> - including the ones that were never copied.</p><p>Money is <b>price "
                             "points &times; size</b> (contract multiplier 1) in this version; the contract multiplier "
                             "and the realized (target fill) book are not on this page yet. Every drawdown is measured "
                             "against a starting equity of <b>#1</b>.</p>"),
                          f(k_equity, 0))) +
            "</section>";
    // This section is left open on purpose: summary_section begins with the closing tag. Moving or
    // dropping one of the two parts unbalances the page.
    page += "<section><h2>" + tr("What the copier did with these events") + "</h2><table><tr><th>" + tr("copied") +
            "</th><th>" + tr("shadow (not armed)") + "</th><th>" + tr("ignored") + "</th><th>" + tr("nothing to do") +
            "</th></tr><tr><td>" + d(w.copied) + "</td><td>" + d(w.shadow) + "</td><td>" + d(w.ignored) + "</td><td>" +
            d(w.other) + "</td></tr></table>";
    return page;
}

std::string summary_section(const routing::perf::summary& s) {
    // Labels arrive marked but untranslated and are translated here. The value goes in as it
    // stands, and without a class the cell is a plain one.
    auto row = [](const char* label, const std::string& value, const char* cls = nullptr) {
        return "<tr><th>" + tr(label) + "</th>" + (cls ? std::string("<td class=\"") + cls + "\">" : "<td>") + value +
               "</td></tr>";
    };
    // Closes the section that upper_half left open, and leaves its own open in turn for the tables
    // lower_half adds.
    std::string out = "</section><section><h2>" + tr("Summary (closed trades)") + "</h2><table>";
    out += row(i18n::mark("trades"),
               fill_args(tr("#1 (#2 priced, #3 unpriced)"), d(s.trades), d(s.priced), d(s.unpriced)));
    out += row(i18n::mark("winners / losers"), d(s.won) + " / " + d(s.lost));
    out += row(i18n::mark("gross profit"), f(s.gross_profit, 2), "pos");
    out += row(i18n::mark("gross loss"), f(s.gross_loss, 2), "neg");
    out += row(i18n::mark("net profit"), f(s.net, 2), s.net > 0 ? "pos" : s.net < 0 ? "neg" : "flat");
    out += row(i18n::mark("profit factor"), s.has_profit_factor ? f(s.profit_factor, 2) : "-");
    out += row(i18n::mark("win rate"), s.priced >= 1 ? pct(s.win_rate) : "-");
    out += row(i18n::mark("expectancy per trade"), s.priced >= 1 ? f(s.expectancy, 2) : "-");
    out += row(i18n::mark("max drawdown (relative)"),
               s.has_equity
                   ? pct(s.max_dd_rel) + " (" + fill_args(tr("#1 against E0 #2"), f(s.max_dd, 2), f(k_equity, 0)) + ")"
                   : "-");
    // The number of days is printed even when the ratio is a dash, so a reader sees how much there
    // was to measure.
    out += row(i18n::mark("Sharpe (daily, weekdays, rf 0, annualised)"),
               fill_args(tr("#1 (n = #2 days)"), s.has_sharpe ? f(s.sharpe, 2) : "-", d(s.sharpe_days)));
    // Here n is winners plus losers, not the priced trades: 12 won and 9 lost give 21, however
    // many others were priced.
    out += row(i18n::mark("Z-score (Vince)"),
               (s.has_z_score ? f(s.z_score, 2) : "-") + " (n = " + d(s.won + s.lost) + ")");
    out += row(i18n::mark("longest win / loss streak"), d(s.longest_win_run) + " / " + d(s.longest_loss_run));
    out += row(i18n::mark("average holding time"), s.has_hold ? routing::perf::hold_str(s.avg_hold_s) : "-");
    return out + "</table>";
}

// Any unit other than "week" reads as day, which is also the value the callers start with.
std::string separator_note(const std::string& unit) {
    return unit == "week" ? tr("Separators are week boundaries.") : tr("Separators are day boundaries.");
}

// Continues inside the section that upper_half opened and carries the page to its foot. The two
// balance strings are filled on the way and then handed to the MetaTrader block further down, so
// the money chart has to be drawn before that block is built. csv_path is needed just for the text
// at the foot.
std::string lower_half(const working_set& w, const std::string& csv_path, std::string& balance_note,
                       std::string& balance_html) {
    std::string page = summary_section(w.summary);
    side_table(page, w.summary);
    // The 20 and the 30 are wording only. Whether a figure appears depends on has_sharpe and
    // has_z_score, so a changed limit in the summary needs a changed text here.
    page += routing::perf::why_box(
        tr("Why some figures are a dash"),
        fill_args(tr("<p>A figure is <b>-</b> when it has no value - never 0. A zero says \"it was measured and the "
                     "answer is none\"; a dash says \"nothing has been measured\".</p><p>Profit factor with no losing "
                     "trade, Sharpe under #1 weekdays, Z-score under #2 trades. Every figure on this page is printed "
                     "with the <b>n</b> it was measured over.</p>"),
                  "20", "30"));

    // The chart writes labels unchanged: the name comes from an EA and must not become markup.
    page += "</section><section><h2>" + tr("Virtual equity, cumulative R") + "</h2>";
    page += routing::perf::why_box(
        tr("What R is on this chart"),
        tr("<p>The source's own result divided by the <b>risk it was taken with</b> - the distance from the entry to "
           "the stop it was ENTERED with. Dimensionless, so it does not depend on lot size or currency.</p><p>A trade "
           "whose entry reported no stop has no R and is <b>not a point on this line</b>.</p>"));
    // Passed by reference: the chart may set it to "week", and separator_note reads it after the
    // drawing.
    std::string unit = "day";
    // The flag true asks for the curve in R, so trades without a reported stop are not on it. The
    // last argument is the text for a chart without points.
    const std::string r_chart = routing::perf::draw_equity_chart(
        {{"var(--series-1)", esc(w.name), "", routing::perf::equity_curve(w.trades, true)}}, w.offset, 1, unit,
        tr("No closed trade carries an R yet - either no trade has both prices, or no entry reported a stop. This is "
           "not an empty chart, it is an empty book."));
    page += "<div class=\"card\">" + r_chart + "</div><p class=\"note\">" + separator_note(unit) + "</p>";

    // A unit of its own, because this curve also holds trades without an R and may cover another
    // span of time than the one above.
    std::string money_unit = "day";
    // Not added to the page here: the chart travels to the MetaTrader block through
    // in.balance_html.
    balance_html = routing::perf::draw_equity_chart(
        {{"var(--series-3)", esc(w.name), "", routing::perf::equity_curve(w.trades, false)}}, w.offset, 0, money_unit,
        tr("No closed trade carries both prices yet."));
    balance_note = tr("The same trades in price points &times; size (multiplier 1). &#9888; Across symbols of "
                      "different currencies this line adds things that cannot be added - read it per symbol, or read "
                      "the R line above.") +
                   " " + separator_note(money_unit);

    // The four tables read buckets made from closed trades, so open lots appear in none of them;
    // those follow in a section of their own.
    page += "</section><section><h2>" + tr("Breakdown") + "</h2>";
    bucket_table(page, i18n::tr("By symbol"), w.by_symbol, nullptr, false);
    bucket_table(page, i18n::tr("By hour of entry"), w.by_hour, nullptr, true);
    bucket_table(page, i18n::tr("By weekday of entry"), w.by_weekday, weekday_name, true);
    bucket_table(page, i18n::tr("By month of entry"), w.by_month, month_name, true);
    page += "</section><section>";

    page += "<h3>" + tr("Still open") + "</h3>";
    if (w.open.empty()) {
        page += "<p class=\"note\">" + tr("nothing open at the end of the ledger") + "</p>";
    } else {
        page += "<table><tr><th>" + tr("position") + "</th><th>" + tr("symbol") + "</th><th>" + tr("side") +
                "</th><th>" + tr("size") + "</th><th>" + tr("entry") + "</th><th>" + tr("since") + "</th></tr>";
        // The symbol is escaped because it goes into the markup, and an entry without a price
        // shows a dash rather than 0.00000.
        for (const routing::perf::open_lot& l : w.open)
            page += "<tr><td>" + std::to_string(l.position_id) + "</td><td>" + esc(l.symbol) + "</td><td>" +
                    (l.is_long ? tr("long") : tr("short")) + "</td><td>" + f(l.qty, 2) + "</td><td>" +
                    (l.priced ? f(l.entry_price, 5) : std::string("-")) + "</td><td>" +
                    routing::perf::stamp(l.entry_time, w.offset, true) + "</td></tr>";
        page += "</table>";
    }
    page += "</section>";

    routing::perf::mt_block_input in;
    in.name = w.name;
    in.kind = w.source->kind_name().str();
    in.company = w.source->company().str();
    in.account = w.source->mt_account().str();
    // A version below 1 is not passed on, which leaves the field at its default instead of
    // printing a 0.
    if (w.source->ea_version() >= 1) in.ea_version = std::to_string(w.source->ea_version());
    in.connected = w.source->running() ? tr("yes") : tr("no");
    in.window = tr("everything on record");
    in.time_zone = "UTC" + utc_hours(w.offset) + " h";
    in.deposit = k_equity;
    in.offset_minutes = w.offset;
    in.ledger_events = int64_t(w.rows.size());
    // Both strings were filled above; an earlier place for this block would hand over empty ones.
    in.balance_html = balance_html;
    in.balance_note = balance_note;
    // Pointers into the working set, not copies: w has to stay alive and its vectors unchanged
    // until mt_block returns.
    in.trades = &w.trades;
    in.rows = &w.rows;
    page += "<section><h2>" + tr("The same source, in the shape of the MetaTrader Strategy Tester report") + "</h2>";
    page += routing::perf::why_box(
        tr("Why this repeats the figures above under MetaTrader's names"),
        tr("<p>Every figure here comes from the <b>same pass</b> over the source order book as the summary above - "
           "nothing is computed twice. The names and the layout are MetaTrader's, so they are read without being "
           "looked for.</p><p>What this copier cannot measure is <b>-</b>, with the reason beside it.</p>"));
    page += routing::perf::mt_block(in) + "</section>";
    page += routing::perf::page_close(
        fill_args(tr("The trade list is also written as CSV beside this file: #1. Written fresh on every open; nothing "
                     "here is cached - the source order book is the truth and these figures are one pass over it."),
                  esc(csv_path)));
    return page;
}

// One line per closed trade. The header stays English in every interface language, and its twelve
// names have to keep the order in which the loop writes the fields.
std::string trades_csv(const working_set& w) {
    std::string csv =
        "position_id,symbol,side,qty,entry_price,entry_time,exit_price,exit_time,priced,exit_from_target,"
        "pnl,verdict\n";
    for (const routing::perf::trade& t : w.trades) {
        // Symbol and verdict are free text and go through csv_field; the other fields are numbers,
        // stamps or fixed words. A trade without a price leaves pnl empty, so a spreadsheet does
        // not take it for a result of 0.
        csv += std::to_string(t.position_id) + "," + detail::csv_field(t.symbol) + "," +
               (t.is_long ? "long" : "short") + "," + f(t.qty, 8) + "," + f(t.entry_price, 8) + "," +
               routing::perf::stamp(t.entry_time, w.offset, true) + "," + f(t.exit_price, 8) + "," +
               routing::perf::stamp(t.exit_time, w.offset, true) + "," + (t.priced ? "1" : "0") + "," +
               (t.exit_from_target ? "1" : "0") + "," + (t.priced ? f(t.pnl, 8) : std::string()) + "," +
               detail::csv_field(t.verdict) + "\n";
    }
    return csv;
}

}  // namespace

namespace detail {

// Turns both kinds of slash and the NUL byte into "_": "a/b\c" becomes "perf_a_b_c". A slash would
// make a subfolder of the name, and a NUL would end the path early wherever it is read as a C
// string. The prefix also keeps an identity of ".." from naming the parent folder.
std::string file_base(const std::string& short_identity) {
    std::string base = "perf_" + short_identity;
    for (char& c : base)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    return base;
}

// Text without a comma, quote or line break stays as it is. Otherwise it is wrapped in quotes and
// each inner quote is doubled: 5" x becomes "5"" x".
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace detail

// Loads the ledger, computes the working set, then writes the page first and the trade list
// second. False means that there is no new page; a trade list that could not be written is logged
// and still returns true. Both paths are empty after a failure before the file names are settled,
// but hold the intended targets if writing the page fails.
bool write_for(long long source_id, gtstring<char>& page_path, gtstring<char>& csv_path) {
    page_path = gtstring<char>();
    csv_path = gtstring<char>();
    working_set w;
    w.source = find_source(source_id);
    if (!w.source) {
        zorbex_log::printa(core::main_log(), 1, "write_for", true,
                           "Performance report: no source with id %lld - the routing page and the source register "
                           "disagree",
                           source_id);
        return false;
    }
    // Only a failed read ends the report. Empty rows are not rejected: the page then shows its
    // dashes and the texts for an empty book.
    if (!routing::perf_load(source_id, 0, 0, w.rows)) {
        zorbex_log::printa(core::main_log(), 1, "write_for", true,
                           "Performance report: the ledger could not be read for %s", w.source->display_name().c_str());
        return false;
    }
    // Taken once and used for the summary, the buckets, the charts and every time stamp, so a
    // trade does not land on different days in different parts of the page.
    w.offset = platform::utc_offset_minutes_now();
    // Has to come before the summary and the buckets, which work on the trades it returns; the
    // lots left over go into w.open.
    w.trades = routing::perf::build_trades(w.rows, routing::perf::multiplier_one, &w.open);
    w.summary = routing::perf::summarize(w.trades, k_equity, w.offset);
    // The words are compared exactly, so an empty or unknown verdict counts as other, shown as
    // "nothing to do".
    for (const routing::perf::row& r : w.rows) {
        if (r.verdict == "copied") ++w.copied;
        else if (r.verdict == "shadow") ++w.shadow;
        else if (r.verdict == "ignored") ++w.ignored;
        else ++w.other;
    }
    // The offset decides the bucket: an entry at 23:30 UTC on a Sunday counts at +60 minutes as
    // Monday, hour 0. Symbols need no offset.
    w.by_hour = routing::perf::buckets(w.trades, routing::perf::by_hour(w.offset));
    w.by_weekday = routing::perf::buckets(w.trades, routing::perf::by_weekday(w.offset));
    w.by_month = routing::perf::buckets(w.trades, routing::perf::by_month(w.offset));
    w.by_symbol = routing::perf::buckets(w.trades, routing::perf::by_symbol());

    const gtstring<char> folder =
        qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()), "reports");
    qv_file::create_directory(folder);
    // The short identity holds the EA's company and account: separators in it must not lead out of reports/.
    const std::string base = detail::file_base(w.source->fingerprint_short().str());
    gtstring<char> page_file, csv_file;
    // Both names are checked before anything is written, so a refused CSV name does not leave a
    // page without its trade list.
    if (!qv_file::join_checked(folder, base + ".html", page_file) ||
        !qv_file::join_checked(folder, base + "_trades.csv", csv_file)) {
        zorbex_log::printa(core::main_log(), 1, "write_for", true, "Performance report: cannot write %s",
                           (folder.str() + "/" + base + ".html").c_str());
        return false;
    }
    page_path = page_file;
    csv_path = csv_file;
    // The display name is for reading; the file names come from the short identity instead. It has
    // to be set before the page is built, as does now_us.
    w.name = w.source->display_name();
    // The cast drops the fraction before the scaling to microseconds: 1700000000.9 seconds become
    // 1700000000000000.
    w.now_us =
        int64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count()) *
        1'000'000;

    // Needed only as storage for lower_half, which both fills and uses them.
    std::string balance_note, balance_html;
    // The compiler may evaluate the two halves in either order. That does no harm, because neither
    // changes w or reads what the other produces.
    const std::string page = upper_half(w) + lower_half(w, csv_path.str(), balance_note, balance_html);
    // The page goes first: if it fails, the CSV is left alone and still belongs to the page
    // already on disk.
    if (!qv_file::replace(page_path.str(), page)) {
        zorbex_log::printa(core::main_log(), 1, "write_for", true, "Performance report: cannot write %s",
                           page_path.str().c_str());
        return false;
    }
    if (!qv_file::replace(csv_path.str(), trades_csv(w))) {
        zorbex_log::printa(core::main_log(), 2, "write_for", true, "Performance report: cannot write %s",
                           csv_path.str().c_str());
        // The atomic writer kept the previous trade list: beside the new page it would pass for the current one.
        // Only a file (or a link) goes; a folder in the way is not ours to delete.
        std::error_code ec;
        // symlink_status looks at the link itself and not at its target, and remove likewise
        // deletes just the link. If no file is there, neither test holds and nothing is removed.
        const std::filesystem::file_status st = std::filesystem::symlink_status(csv_path.str(), ec);
        if (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)) {
            // Sets ec anew, so the test below speaks of the removal and not of the status query
            // before it.
            std::filesystem::remove(csv_path.str(), ec);
            if (ec)
                zorbex_log::printa(core::main_log(), 1, "write_for", true,
                                   "Performance report: the previous %s could not be removed: %s",
                                   csv_path.str().c_str(), ec.message().c_str());
        }
    }
    zorbex_log::printa(core::main_log(), 3, "write_for", true,
                       "[PERF] report for %s: %d event(s), %d trade(s) (%d priced), net %.2f, written to %s",
                       w.name.c_str(), int(w.rows.size()), w.summary.trades, w.summary.priced, w.summary.net,
                       page_path.str().c_str());
    return true;
}

// Opens the browser only on a page written just now. A failure needs no message here, since
// write_for logs its own; the CSV path is not used further.
void show_for(long long source_id) {
    gtstring<char> page, csv;
    if (write_for(source_id, page, csv)) perf_dashboard::open_in_browser(page);
}

}  // namespace perf_report
