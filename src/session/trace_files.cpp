/*
 * Renders the trace page of one ticket and packs the support extract around it.
 * show_for_ticket_impl is the common path: it renders the page, writes it to the reports folder
 * and only then hands out the HTML; trace_html, show_for_ticket and write_extract all go through
 * it. write_extract then reads the trail again, collects the matching lines of the trail and the
 * connection logs, redacts if asked, and writes and zips its files under one lock. State owned by
 * the core thread is fetched in on_core blocks, while the files are read and written on the
 * caller's thread.
 */
#include "src/session/trace_files.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "liball/std/file_qv.h"
#include "liball/std/zip_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/core/evlog.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/logs/redact_accounts.h"
#include "src/routing/records/ignored.h"
#include "src/routing/trail/journal.h"
#include "src/routing/trail/support_extract.h"
#include "src/routing/trail/trace_page.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace trail_view {

namespace {

namespace fs = std::filesystem;

// An empty result means there is no trail. Both callers test for it; without the check here the
// path would become "/main.csv" at the root of the file system.
std::string trail_main_csv() {
    const std::string root = evlog::trail_root();
    return root.empty() ? std::string() : root + "/main.csv";
}

std::string reports_folder() {
    return zorb_config_json::get_working_folder_app(zorb_config_json::text("reports")).str();
}

// The local date for the zip's name. If the time cannot be converted the zeros stay, so a name can
// still be formed.
std::string today() {
    std::tm tm{};
    char buf[32] = "0000-00-00";
    if (platform::local_tm(std::time(nullptr), tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// create_directories answers false for a folder that already exists, so the result comes from
// is_directory instead. The error_code forms keep a file system error from throwing.
bool make_folder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// The page and its input, and the trail's lines as read (the extract reads them again for its needles).
std::string render_page(long long ticket, int& actions_of_ticket, int& lines_read) {
    // A trail that is missing or unreadable does not stop the page: trail_read goes to the
    // renderer as false and the page is still rendered.
    routing::trace::page_input in;
    in.ticket = ticket;
    in.trail_path = trail_main_csv();
    std::vector<routing::trail::line> lines;
    in.trail_read = !in.trail_path.empty() && read_lines(in.trail_path, lines);
    in.lines_read = static_cast<int32_t>(lines.size());
    // Built from the whole trail, not just this ticket's lines; the ticket is picked out later by
    // actions_of and render. The loops below only gather the distinct target ids above 0, each
    // with an empty tag.
    const std::vector<routing::trail::action> actions = routing::trail::build_actions(lines);
    for (const auto& a : actions)
        for (const auto& l : a.legs)
            if (l.target > 0) in.target_names[l.target];
    // One trip to the core thread fills all tags at once. The body writes into this function's
    // locals, so on_core must not return before it has run. Without globals the tags stay empty.
    core::actions::on_core([&] {
        zorb_globals* g = vlx_app::globals();
        for (auto& [id, tag] : in.target_names)
            if (g) tag = g->target_tag(id).str();
    });
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    // Keyed by ticket: if a ticket has several rows, the last one read gives the label and help
    // text.
    for (const auto& r : ignored)
        in.ignored[r.ticket] = {i18n::tr(routing::ignore_reason_label(r.reason)),
                                i18n::tr(routing::ignore_reason_help(r.reason))};
    actions_of_ticket = static_cast<int>(routing::trace::actions_of(actions, ticket).size());
    lines_read = in.lines_read;
    return routing::trace::render(actions, in);
}

bool write_file(const std::string& path, const std::string& bytes) { return qv_file::replace(path, bytes); }

// One mutex for the whole process, created on first use; extracts of different tickets therefore
// wait for each other as well.
std::mutex& extract_lock() {
    static std::mutex m;
    return m;
}

}  // namespace

bool show_for_ticket_impl(long long ticket, bool open_in_browser, gtstring<char>& html) {
    // Cleared first and filled only after the file is written, so a false return always leaves it
    // empty.
    html = gtstring<char>();
    if (ticket < 1) return false;
    int count = 0, lines_read = 0;
    const std::string page = render_page(ticket, count, lines_read);
    const std::string folder = reports_folder();
    gtstring<char> file;
    char name[64];
    // The longest name is 12 + 19 + 5 = 36 characters, well within the buffer; a ticket below 1
    // has been turned away above, so the unsigned cast changes nothing.
    std::snprintf(name, sizeof name, "order_trace_%llu.html", static_cast<unsigned long long>(ticket));
    // The order matters: each step needs the one before it, and the first failure ends the chain.
    // file is set by join_checked and is used only after that has succeeded.
    if (folder.empty() || !make_folder(folder) || !qv_file::join_checked(folder, name, file) ||
        !write_file(file.str(), page)) {
        zorbex_log::printa(vlx_app::main(), 1, "show_for_ticket_impl", true,
                           "[TRACE] could not write %s - the trace was not shown",
                           (folder.empty() ? std::string(name) : folder + "/" + name).c_str());
        return false;
    }
    zorbex_log::printa(vlx_app::main(), 3, "show_for_ticket_impl", true,
                       "[TRACE] order %llu: %d action(s) over %d trail line(s) -> %s",
                       static_cast<unsigned long long>(ticket), count, lines_read, file.c_str());
    html = gtstring<char>(page);
    // The browser is given the file, not the HTML, so it can open only after the write. Its result
    // does not affect the return value.
    if (open_in_browser) platform::shell_open(file.c_str());
    return true;
}

bool trace_html(long long ticket, std::string& html) {
    html.clear();
    gtstring<char> page;
    if (!show_for_ticket_impl(ticket, false, page)) return false;
    html = page.str();
    return true;
}

void show_for_ticket(long long ticket, long long) {
    gtstring<char> page;
    (void)show_for_ticket_impl(ticket, true, page);
}

std::vector<std::string> accounts_to_redact() {
    std::vector<std::string> out;
    core::actions::on_core([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        // A registry that is absent or of another type adds no source accounts; the targets'
        // accounts below are still collected.
        if (const auto sources = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry())) {
            std::vector<std::shared_ptr<zorb_metatrader>> all;
            sources->export_elements_const(all);
            for (const auto& s : all)
                if (s) out.push_back(s->mt_account().str());
        }
        for (const auto& t : *g->targets())
            if (t) out.push_back(t->master_account.str());
    });
    // unique drops only neighbouring repeats, so the sort has to come first: B, A, B becomes A, B,
    // B and then A, B. Empty accounts go last, as they name nothing to redact.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

bool write_extract(long long ticket, bool redact, gtstring<char>& zip_path) {
    zip_path = gtstring<char>();
    if (ticket < 1) return false;
    gtstring<char> page;
    if (!show_for_ticket_impl(ticket, false, page)) return false;

    const std::string reports = reports_folder();
    // The folder depends on the ticket alone, so the redacted and the full extract use the same
    // one and overwrite each other's files.
    const std::string folder =
        qv_file::append_to_dir(gtstring<char>(reports), gtstring<char>("extract_" + std::to_string(ticket))).str();
    // render_page does not hand out its lines, so the trail is read again. Lines appended in
    // between can be in the extract without being on the page.
    std::vector<routing::trail::line> lines;
    const std::string trail = trail_main_csv();
    if (!trail.empty()) read_lines(trail, lines);
    const routing::trail::trace t = routing::trail::build(routing::trail::id_kind::ticket, ticket, lines);
    // The texts that decide which lines belong to the ticket; the trail and each connection log
    // are searched with the same set.
    const std::vector<std::string> needles = needles_of(ticket, t);
    // Without redaction the list stays empty and the core thread is not asked.
    const std::vector<std::string> accounts = redact ? accounts_to_redact() : std::vector<std::string>();
    std::vector<std::string> collected;
    if (!trail.empty()) collect_matching(trail, needles, redact, accounts, collected);
    for (const auto& log : connection_logs()) collect_matching(log, needles, redact, accounts, collected);
    // Trail and log lines are merged by sorting them as plain text, so their order within each
    // source file is not kept.
    std::sort(collected.begin(), collected.end());
    std::string body;
    for (const auto& l : collected) body += l + "\n";

    // Only this copy for the zip is redacted; the page file that show_for_ticket_impl has just
    // written to the reports folder keeps the full text.
    const std::string html = redact ? routing::redact_accounts(page.str(), accounts, routing::kRedactedHtml) : page.str();
    // The name holds the date and the ticket but not the redaction, so a second extract of a
    // ticket on the same day gets the same path.
    const std::string zip =
        qv_file::append_to_dir(zorb_config_json::get_working_folder(zorb_config_json::text()),
                               gtstring<char>("log_extract_" + today() + "_ticket_" + std::to_string(ticket) + ".zip"))
            .str();
    const std::string environment = environment_text(ticket, t, static_cast<int64_t>(lines.size()),
                                                     static_cast<int64_t>(collected.size()), redact, accounts);
    // All reading, matching and redacting is done by now, so the lock covers just the writing and
    // packing.
    bool written = false;
    {
        // Two requests of one ticket (web workers, redacted and not) share the folder and the zip: one writes and
        // packs its files before the other begins, or a zip said to be redacted could hold the other's accounts.
        std::lock_guard<std::mutex> one_at_a_time(extract_lock());
        // Stops at the first failure, and files already written stay in the folder. Packing counts
        // as done only when zip_folder answers with exactly the path it was given.
        written = make_folder(folder) && write_file(folder + "/trace.html", html) &&
                  write_file(folder + "/lines.txt", body) && write_file(folder + "/environment.txt", environment) &&
                  qv_zip::zip_folder(folder, "", zip).str() == zip;
    }
    if (!written) return false;
    // Set only now, so a caller that gets a path can rely on the packing having succeeded.
    zip_path = gtstring<char>(zip);
    zorbex_log::printa(vlx_app::main(), 3, "write_extract", true,
                       "[TRACE] extract for ticket %llu: %d line(s) from the trail and the connection logs, redaction "
                       "%s -> %s",
                       static_cast<unsigned long long>(ticket), static_cast<int>(collected.size()),
                       redact ? "ON" : "OFF", zip.c_str());
    return true;
}

}  // namespace trail_view
