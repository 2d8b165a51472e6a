// The dashboard page: the head and sub-line, the AI reading, the R curves, the key figures, the ranking, the
// breakdowns and, on the operator's page, the realized book; written in one piece through the atomic file writer.
#include <chrono>
#include <optional>

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n_pub.h"
#include "src/config/platform.h"
#include "src/core/main_log.h"
#include "src/core/thread_language.h"
#include "src/core/zorbex_log.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/dashboard_ai.h"
#include "src/routing/reports/dashboard_pieces.h"
#include "src/routing/reports/dashboard_sections.h"

namespace perf_dashboard {

namespace {

using namespace detail;
using routing::perf::esc;
using routing::perf::fill_args;

// Plain text: page_text translates it first and escapes the result, so markup written here would
// show up literally.
const char* const k_warning =
    "Demo accounts. Past results are no guarantee of future results. No investment advice. Trading involves a "
    "substantial risk of loss.";

// Carries its own markup and goes into the footer unescaped, unlike the warning above. It closes
// the operator's page only; a publication ends with the warning instead.
const char* const k_not_yet =
    "<b>Not on this page yet:</b> the slippage column - the difference between the two books above - and the "
    "contract multiplier. Automatic blocking is deliberately absent: this page exists so that a person decides, and a "
    "source is blocked from its own context menu on the routing page. Written fresh on every open; nothing here is "
    "cached.";

std::string sub_line(const dashboard_data& d) {
    const i18n::lang l = d.lang;
    // The plus sign is added by hand, while a negative number brings its own: 330 minutes gives
    // "+5.5" and -210 gives "-3.5". Dividing by 60.0 keeps the half hours.
    const std::string hours = (d.offset >= 0 ? "+" : "") + fixed(d.offset / 60.0, 1);
    std::string s = fill_args(T(l, "written #1 local (UTC#2 h)"), stamp(d.now_us, d.offset), hours);
    s += " &middot; ";
    s += d.days > 0 ? fill_args(T(l, "last #1 day(s)"), std::to_string(d.days)) : T(l, "everything on record");
    s += " &middot; ";
    s += d.last_event_us > 0
             ? fill_args(T(l, "#1 event(s), last one #2"), std::to_string(d.events), stamp(d.last_event_us, d.offset))
             : fill_args(T(l, "#1 event(s), none yet"), std::to_string(d.events));
    return s;
}

// Puts the page together in reading order from data that is already complete. Besides returning
// the text it fills parts of out, the AI fields through ai_section and the curves here, so these
// are set before anything has been written to disk.
std::string page_text(const dashboard_data& d, const publish_opts& opts, publish_out* out) {
    const i18n::lang l = d.lang;
    // "Didiz" is the dashboard's own name; the heading is plain text followed by the translated word.
    std::string page = routing::perf::page_open(T(l, "Vidad Odiduz"), "Didiz-" + T(l, "Report"), sub_line(d),
                                                T(l, "Dark / light"));
    const std::string warning = esc(T(l, k_warning));
    if (opts.publish) page += "<section class=\"card\"><p class=\"note\"><b>&#9888; " + warning + "</b></p></section>";
    page += ai_section(d, opts, out);
    page += curves_section(d);
    if (out) out->curves = d.r_series;
    page += kpi_section(d);
    page += "<section><h2>" + T(l, "Everything here is in R") + "</h2><p class=\"note\">" + T(l, k_r_note) +
            "</p></section>";
    page += ranking_section(d);
    page += sides_section(d);
    page += cells_section(d);
    // Matches gather, which leaves the realized book empty when publishing.
    if (!opts.publish) page += realized_section(d);
    page += opts.publish ? routing::perf::page_close("<b>&#9888; " + warning + "</b> " + esc(i18n::product_line))
                         : routing::perf::page_close(T(l, k_not_yet));
    return page;
}

}  // namespace

// Gathers, renders and writes one page. The path is cleared first and set before the write, so
// after a failed write the caller still learns which file was meant; the return value alone tells
// whether it was written.
bool write_impl(int days, const publish_opts& opts, gtstring<char>& path, publish_out* out) {
    path = gtstring<char>();
    // A publication speaks its own language throughout, the AI box's texts included.
    std::optional<i18n::lang_scope> language;
    if (opts.publish) language.emplace(opts.lang);
    // Cut to whole seconds, then scaled to microseconds. The one value serves both the window's
    // start and the displayed time, so the two agree.
    const int64_t now_us =
        int64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count()) *
        1'000'000;
    const dashboard_data d = detail::gather(days, opts, now_us);
    const std::string page = page_text(d, opts, out);

    gtstring<char> file;
    if (opts.publish) {
        // The publication's folder is used as given; only the reports folder below is created
        // here.
        file = qv_file::append_to_dir(opts.folder, "vidad_odiduz.html");
    } else {
        const gtstring<char> folder =
            qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()), "reports");
        qv_file::create_directory(folder);
        file = qv_file::append_to_dir(folder, "performance_dashboard.html");
    }
    path = file;
    if (!qv_file::replace(file.str(), page)) {
        zorbex_log::printa(core::main_log(), 1, "write_impl", true, "Performance dashboard: cannot write %s",
                           file.str().c_str());
        return false;
    }
    // Set only once the file is written, unlike the AI fields and the curves, so a caller should
    // check the return value before using out.
    if (out) out->risk_trades = d.scored;
    zorbex_log::printa(core::main_log(), 3, "write_impl", true,
                       "[PERF] dashboard: %d source(s), %d rated, %d trade(s) with an R, %lld event(s) in the window "
                       "-> %s",
                       int(d.scores.size()), d.rated, d.scored, (long long)d.events, file.str().c_str());
    return true;
}

// The operator's page: default options and no out, so nothing is handed back but the path.
bool write(int days, gtstring<char>& path_out) { return write_impl(days, publish_opts(), path_out, nullptr); }

bool open_in_browser(const gtstring<char>& path) {
    // An empty path is refused here, before the shell is asked to open it.
    return !path.str().empty() && platform::shell_open(path.str().c_str());
}

bool show(int days) {
    gtstring<char> path;
    // The browser opens only after a successful write, so a failure never brings up an older page
    // left under the same name.
    return write(days, path) && open_in_browser(path);
}

}  // namespace perf_dashboard
