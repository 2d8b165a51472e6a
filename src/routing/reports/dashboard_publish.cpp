// Publishing the dashboard: the publishable sources with their public names, the dated folder under the one
// publish root, the page in publish mode and the image content handed to the web frontend.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/i18n_pub.h"
#include "src/config/platform.h"
#include "src/config/running_config.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/perf/perf_page.h"
#include "src/routing/reports/dashboard_publish.h"

namespace perf_dashboard {

namespace {

// Keyed by the source's id, so a renamed source keeps its public name. Reading and saving both
// build the key here and must go on doing so, or stored names are no longer found.
std::string public_name_key(int64_t source_id) { return "/Report/public_names/" + std::to_string(source_id); }

// The order of the tests matters: a name holding "ibkr" is a TWS source even if it also ends in
// "_v4". "_v4" has to end the name, while "_v5" may stand anywhere in it.
std::string kind_word(const std::string& name) {
    if (name.find("ibkr") != std::string::npos) return "TWS source";
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "_v4") == 0) return "MT4 source";
    if (name.find("_v5") != std::string::npos) return "MT5 source";
    return "Source";
}

// Ends a paragraph's first sentence after the first ".", "!" or "?" followed by a blank.
std::string first_sentence(const std::string& p) {
    // The bound i + 1 keeps p[i + 1] inside the text. A point without a blank behind it, as in
    // "3.5", does not end the sentence, and a text without such an end comes back whole.
    for (size_t i = 0; i + 1 < p.size(); ++i)
        if ((p[i] == '.' || p[i] == '!' || p[i] == '?') && p[i + 1] == ' ') return p.substr(0, i + 1);
    return p;
}

// At most n bytes, never ending inside a UTF-8 character.
std::string cut_bytes(const std::string& text, size_t n) {
    if (text.size() <= n) return text;
    // text[end] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves left: the bytes 61 C3 A9 cut at 2 see A9, step to 1 and
    // leave "a".
    size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string publish_root() {
    const gtstring<char> reports =
        qv_file::append_to_dir(zorb_config_json::get_working_folder_app(gtstring<char>()), "reports");
    return qv_file::append_to_dir(reports, "publish").str();
}

// Pairs each source with the public name stored for it, or with a generated one when the local
// configuration is absent or holds an empty name.
std::vector<source_entry> sources_for_publishing() {
    // Holding the shared_ptr keeps the handler alive while its raw local pointer is in use.
    const std::shared_ptr<config_handler> handler = running_config::get();
    const zorb_local_config_json* local = handler ? handler->local() : nullptr;
    std::vector<source_entry> out;
    const std::vector<routing::perf_source_row> sources = collect_sources();
    for (size_t i = 0; i < sources.size(); ++i) {
        source_entry e{sources[i].source_id, sources[i].source, {}};
        if (local) e.public_name = local->get_str(public_name_key(e.source_id).c_str(), "").str();
        // The letter follows the place in the whole list, not within a kind: an MT4 source first
        // and an MT5 source second become "MT4 source A" and "MT5 source B". After 26 sources the
        // letters start again at A.
        if (e.public_name.empty()) e.public_name = kind_word(e.name) + " " + char('A' + i % 26);
        out.push_back(std::move(e));
    }
    return out;
}

// Without a running configuration the name is dropped silently. A stored empty name counts as
// none, so sources_for_publishing then generates one.
void save_public_name(int64_t source_id, const std::string& name) {
    const std::shared_ptr<config_handler> handler = running_config::get();
    zorb_local_config_json* local = handler ? handler->local() : nullptr;
    if (local) local->set_str(public_name_key(source_id).c_str(), name.c_str(), true);
}

namespace detail {

std::string excerpt(const std::string& text, size_t n) {
    std::vector<std::string> paragraphs;
    size_t start = 0;
    // The comparison is <= and start moves two past the end, so an empty text gives one empty
    // paragraph, which is dropped, and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        std::string p = text.substr(start, end - start);
        // Single line breaks become blanks before first_sentence runs, so a sentence that ends at
        // a line's end is recognised too.
        for (char& c : p)
            if (c == '\n') c = ' ';
        const size_t first = p.find_first_not_of(" \t\r\n");
        p = first == std::string::npos ? std::string() : p.substr(first, p.find_last_not_of(" \t\r\n") - first + 1);
        if (!p.empty() && p[0] != '(') paragraphs.push_back(std::move(p));
        start = end + 2;
    }
    std::string out;
    for (const std::string& p : paragraphs) {
        const std::string s = first_sentence(p);
        // Counts the joining line break as well: with n = 380, 200 bytes already kept and a
        // sentence of 179 make 380 and fit, one of 180 does not.
        const size_t grown = out.size() + (out.empty() ? 0 : 1) + s.size();
        // Stops at the first sentence that is too long instead of trying later ones, so the
        // excerpt has no gap in the middle.
        if (grown > n) break;
        out += (out.empty() ? "" : "\n") + s;
    }
    if (out.empty() && !paragraphs.empty()) return cut_bytes(paragraphs.front(), n);
    return out;
}

// Expects out as write_impl left it: risk_trades is set only once the page is written.
image_content content_of(const publish_out& out, i18n::lang lang) {
    image_content c;
    c.brand = i18n::pub(i18n::brand, lang);
    c.headline = i18n::pub(i18n::headline, lang);
    c.reading_title = i18n::pub(i18n::reading_title, lang);
    c.y_label = i18n::pub(i18n::y_label, lang);
    c.empty_chart = i18n::pub(i18n::empty_chart, lang);
    c.footer = i18n::pub(i18n::footer, lang);
    c.subtitle = i18n::pub(i18n::whole_record, lang) + " \xC2\xB7 " +
                 routing::perf::fill_args(i18n::pub(i18n::risk_trades_text, lang), std::to_string(out.risk_trades));
    if (!out.ai_reading.empty()) {
        c.reading_short = excerpt(out.ai_reading, 380);
        c.reading_long = excerpt(out.ai_reading, 720);
    } else {
        c.reading_short = c.reading_long = i18n::pub(i18n::reading_off, lang);
    }
    for (const series& s : out.curves) {
        image_series is;
        is.name = s.name;
        // Negating in unsigned arithmetic is defined even for the smallest int64_t. Source -11
        // gives 11, and 11 % 8 picks colour 3.
        const uint64_t magnitude = s.source_id < 0 ? 0 - uint64_t(s.source_id) : uint64_t(s.source_id);
        is.rgb = routing::perf::kSeriesDark[magnitude % 8];
        for (const routing::perf::curve_point& p : s.points) {
            is.x.push_back(double(p.time_us) / 1'000'000.0);
            is.y.push_back(p.value);
        }
        c.series.push_back(std::move(is));
    }
    return c;
}

}  // namespace detail

// path_out, created and content are touched only after the page was written; on false they keep
// the caller's values.
bool publish(const std::map<int64_t, std::string>& public_names, const std::string& lang_code,
             gtstring<char>& path_out, image_content& content, bool* created) {
    publish_opts opts;
    opts.publish = true;
    opts.public_names = public_names;
    opts.lang = i18n::from_code(lang_code);
    if (opts.lang == i18n::none) opts.lang = i18n::en;

    std::tm local{};
    platform::local_tm(std::time(nullptr), local);
    // Local time to the second, as in "2024-03-05_140709": 17 characters and the terminator fit in
    // 32 bytes.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    opts.folder = qv_file::append_to_dir(publish_root(), stamp);

    std::error_code ec;
    // False without an error means that the folder was already there, which is how created can
    // tell a shared folder from a new one.
    const bool made = std::filesystem::create_directories(opts.folder.str(), ec);
    if (!ec && !std::filesystem::is_directory(opts.folder.str(), ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        zorbex_log::printa(core::main_log(), 1, "publish", true, "[PERF] publish: cannot create %s: %s",
                           opts.folder.str().c_str(), ec.message().c_str());
        return false;
    }
    publish_out out;
    gtstring<char> file;
    // The folder has to exist by now, because the writer does not create it; 0 days means
    // everything on record.
    if (!write_impl(0, opts, file, &out)) return false;
    path_out = opts.folder;
    if (created) *created = made;
    content = detail::content_of(out, opts.lang);
    if (out.ai_reading.empty() && out.ai_on)
        zorbex_log::printa(core::main_log(), 2, "publish", true,
                           "[PERF] publish: the AI reading failed - the images carry no reading");
    zorbex_log::printa(core::main_log(), 3, "publish", true, "[PERF] publish: %d source(s), language %s -> %s",
                       int(public_names.size()), i18n::code_of(opts.lang), opts.folder.str().c_str());
    return true;
}

}  // namespace perf_dashboard
