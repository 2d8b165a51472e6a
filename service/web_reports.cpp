// The reports area: the Reports page (sources, publishable sources, languages, the AI state, the published folders),
// opening a report with the AI consent asked in the browser, publishing with images, and the report downloads.
#include "service/web_reports.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "liball/std/file_qv.h"
#include "service/web_views.h"
#include "src/config/i18n.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/reports/perf_dashboard.h"
#include "src/routing/reports/perf_report.h"
#include "src/session/reports_ops.h"

namespace web::views {

namespace fs = std::filesystem;

namespace {

// Serves the reports area through the page, action and file handlers that area_reports hands out.
// Opening a report writes its files and keeps their paths in a small cache under a number, with
// which the client then fetches them through reports_file. Publishing writes a folder under the
// publish root and answers with the chart data; the finished images come back one by one through
// reports_publish_image. When a run needs the AI consent, the answer is the question instead of
// the result, and the client asks again after consenting or with "decline". Runs and consent
// answers take turns under run_mutex, while the cache has a lock of its own.
struct written {
    // The path of the HTML page, not its text: reports_file reads the file at each request.
    std::string page;
    // The path of the trades file, empty for a report that has none, such as "didiz".
    std::string csv;
};

// Guards g_cache and g_next_id. It is never held together with run_mutex, so a download does not
// wait for a report being written.
std::mutex g_cache_mutex;
// The map is ordered by id and ids only go up, so begin() is the oldest entry. Dropping an entry
// forgets the paths but leaves the files on disk.
std::map<int32_t, written> g_cache;
int32_t g_next_id = 1;
constexpr size_t k_cache_max = 32;
// 16 MiB, or 16,777,216 bytes, measured on the decoded image and not on its base64 text.
constexpr size_t k_image_max = 16u << 20;

std::string text_of(const rapidjson::StringBuffer& sb) { return std::string(sb.GetString(), sb.GetSize()); }

// Returns the status it was given, so a handler can fill in the error and leave in one statement.
int error_answer(std::string& out, int status, const std::string& text) {
    out = json::err(text);
    return status;
}

// The name is tested before anything is written, so a false answer leaves the writer untouched.
bool reports_page(const std::string& name, const query&, json::writer& w) {
    if (name != "reports") return false;
    const std::vector<core::reports::source_row> sources = core::reports::source_rows();
    const std::vector<perf_dashboard::source_entry> publish = perf_dashboard::sources_for_publishing();
    // Loaded once, so the provider, the model and the consent flag below all describe the same
    // settings.
    const routing::ai::settings ai = routing::ai::load_settings();
    w.StartObject();
    w.Key("sources");
    w.StartArray();
    for (const auto& s : sources) {
        w.StartObject();
        json::id64(w, "id", s.id);
        json::str(w, "label", s.label);
        json::str(w, "kind", s.kind);
        w.EndObject();
    }
    w.EndArray();
    w.Key("publish");
    w.StartArray();
    for (const auto& p : publish) {
        w.StartObject();
        json::id64(w, "id", p.source_id);
        json::str(w, "internal", p.name);
        json::str(w, "public", p.public_name);
        w.EndObject();
    }
    w.EndArray();
    w.Key("languages");
    w.StartArray();
    for (const auto& [code, label] : core::reports::publish_languages()) {
        w.StartObject();
        json::str(w, "code", code);
        json::str(w, "label", label);
        w.EndObject();
    }
    w.EndArray();
    const i18n::lang l = i18n::current();
    // Language numbers outside 1 to 9 are reported as "en".
    json::str(w, "language", l >= 1 && l <= 9 ? i18n::code_of(l) : "en");
    w.Key("ai");
    w.StartObject();
    json::boo(w, "enabled", ai.enabled);
    json::str(w, "provider", routing::ai::display_name(ai.provider));
    json::str(w, "model", ai.model.empty() ? std::string("-") : ai.model);
    // Every provider other than the local one counts as cloud.
    json::boo(w, "cloud", ai.provider != routing::ai::provider::local);
    json::boo(w, "redact", ai.redact);
    json::boo(w, "consent", routing::ai::consent_given(ai));
    w.EndObject();
    w.Key("exports");
    exports_list(w);
    w.EndObject();
    return true;
}

// Writes the report under run_mutex, then either returns the consent question or stores the paths
// and answers with their id. An unknown kind writes nothing and gets 400.
int reports_open(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string kind = json::jstr(body, "kind");
    const bool decline = json::jstr(body, "ai") == "decline";
    routing::ai::consent_request request;
    gtstring<char> page, csv;
    bool known = true, ok = false;
    std::string detail;
    {
        std::lock_guard<std::mutex> hold(run_mutex());
        // The capture fills request while the report is written. It lives only inside this block,
        // so request is read after the capture has ended. With "decline" there is no capture, and
        // so no question for the browser.
        std::optional<routing::ai::consent_capture> capture;
        if (!decline) capture.emplace(request);
        if (kind == "didiz") {
            detail = "didiz";
            ok = perf_dashboard::write(0, page);
        } else if (kind == "source") {
            const int64_t id = json::jint(body, "source", 0);
            detail = "source " + std::to_string(id);
            ok = perf_report::write_for(id, page, csv);
        } else {
            known = false;
        }
    }
    if (!known) return error_answer(out, 400, "unknown report");
    // This comes before the test of ok: if consent is needed, the question goes out with status
    // 200 even when the write failed, and nothing enters the cache.
    if (request.needed) {
        note = detail + " - asks for the AI consent";
        out = consent_json(request);
        return 200;
    }
    note = detail;
    if (!ok) return error_answer(out, 500, i18n::tr("The report could not be written - see the log."));
    int32_t id = 0;
    {
        std::lock_guard<std::mutex> hold(g_cache_mutex);
        // The number is taken under the same lock as the insertion, so two requests cannot get the
        // same id.
        id = g_next_id++;
        // Storing a 33rd report drops the one with the lowest id: with 1 to 32 held, adding 33
        // removes 1, and a later request for 1 gets a 404.
        g_cache[id] = {page.str(), csv.str()};
        while (g_cache.size() > k_cache_max) g_cache.erase(g_cache.begin());
    }
    // The client learns the id and whether a CSV exists, but not the paths.
    out = "{\"id\":" + std::to_string(id) + ",\"csv\":" + (csv.str().empty() ? "false" : "true") + "}";
    return 200;
}

// The key is the one sent with the question by consent_json. If it is refused, the client gets a
// 409 and has to open the report again for a new question. The lock keeps a consent from being
// recorded in the middle of a run.
int reports_ai_consent(const rapidjson::Value& body, std::string& out, std::string& note) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> hold(run_mutex());
        ok = routing::ai::give_consent(json::jstr(body, "key"));
    }
    note = ok ? "given for this run" : "refused: the AI settings changed";
    if (!ok)
        return error_answer(out, 409,
                            i18n::tr("the AI settings have changed since the question - open the report again"));
    out = "{\"ok\":true}";
    return 200;
}

// Checks the request against the current sources, publishes, and answers with the folder, its
// files and the data for the images. The language is checked before the lock, so a bad request
// need not wait for a running report.
int reports_publish(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string lang = json::jstr(body, "lang");
    bool known_lang = false;
    for (const auto& l : core::reports::publish_languages()) known_lang = known_lang || l.first == lang;
    if (!known_lang) return error_answer(out, 400, "unknown language");
    const bool decline = json::jstr(body, "ai") == "decline";

    // Held until the function returns, so the check of the sources, the writing and the possible
    // removal of the folder belong to one run.
    std::lock_guard<std::mutex> hold(run_mutex());
    const std::vector<perf_dashboard::source_entry> sources = perf_dashboard::sources_for_publishing();
    if (sources.empty()) return error_answer(out, 409, i18n::tr("There is no source to report on yet."));
    // Keyed by source id, so if a source is sent twice the later row counts. Missing rows leave
    // the map empty, which ends in the 409 below.
    std::map<int64_t, core::reports::publish_choice> rows;
    if (body.IsObject() && body.HasMember("rows") && body["rows"].IsArray())
        for (const rapidjson::Value& r : body["rows"].GetArray()) {
            const int64_t id = json::jint(r, "source", 0);
            rows[id] = {id, json::jstr(r, "public_name"), json::jbool(r, "include", false)};
        }
    std::vector<core::reports::publish_choice> choices;
    // Each current source needs a row, and rows for other ids are ignored. With sources 3 and 5,
    // rows for 3, 5 and 9 pass, while a row for 3 alone is refused. The choices follow the
    // server's order, not the request's.
    for (const perf_dashboard::source_entry& s : sources) {
        const auto it = rows.find(s.source_id);
        if (it == rows.end())
            return error_answer(out, 409, i18n::tr("the list of sources has changed - open the dialog again"));
        choices.push_back(it->second);
    }
    // An empty text means that the choices are accepted; any other text is the reason shown to the
    // user.
    const std::string refusal = core::reports::publish_refusal(choices);
    if (!refusal.empty()) return error_answer(out, 400, refusal);
    int included = 0;
    for (const auto& c : choices) included += c.included ? 1 : 0;
    note = std::to_string(included) + " source(s), " + lang;

    perf_dashboard::image_content content;
    std::string folder;
    routing::ai::consent_request request;
    bool ok = false, created = false;
    {
        // As in reports_open, the capture must end before request is read.
        std::optional<routing::ai::consent_capture> capture;
        if (!decline) capture.emplace(request);
        ok = core::reports::publish(choices, lang, folder, content, &created);
    }
    if (request.needed) {
        // The folder written without the reading is not a publication: only a plain folder right under the root
        // is removed, and only one this call made - a publication of the same second shares it.
        const fs::path written_folder(folder);
        std::error_code ec;
        if (ok && created && written_folder.parent_path() == publish_root_path() &&
            plain_name(written_folder.filename().string(), false))
            fs::remove_all(written_folder, ec);
        zorbex_log::printa(core::main_log(), 3, "publish", true,
                           "[PERF] publish (web): %s discarded - the AI consent is asked in the browser",
                           folder.c_str());
        note += " - asks for the AI consent";
        out = consent_json(request);
        return 200;
    }
    if (!ok) return error_answer(out, 500, i18n::tr("The report could not be written - see the log."));
    rapidjson::StringBuffer sb;
    json::writer w(sb);
    w.StartObject();
    // Only the last part of the path is sent. The client returns it as "folder" when it sends the
    // images or asks for a file.
    json::str(w, "folder", fs::path(folder).filename().string());
    w.Key("files");
    files_of(folder, w);
    w.Key("images");
    images_json(content, w);
    w.EndObject();
    out = text_of(sb);
    return 200;
}

// Stores one image in a folder that must already exist. The file name must equal one of the
// image_formats names, so a request cannot choose a name of its own.
int reports_publish_image(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string folder = json::jstr(body, "folder");
    const std::string file = json::jstr(body, "file");
    note = folder + "/" + file;
    bool known = false;
    for (const core::reports::image_format& f : core::reports::image_formats()) known = known || file == f.file;
    std::error_code ec;
    const fs::path dir = publish_root_path() / folder;
    // The order matters: plain_name has to accept the folder before is_directory touches the disk
    // with it.
    if (!known || !plain_name(folder, false) || !fs::is_directory(dir, ec))
        return error_answer(out, 400, "unknown folder or image");
    std::string png;
    // The array has 9 bytes with its closing zero, so the comparison names the length 8 itself.
    static const char k_signature[] = "\x89PNG\r\n\x1a\n";
    // The size is tested before the signature, so that 8 bytes are there to compare. An image of
    // exactly k_image_max bytes is still accepted.
    if (!json::base64_decode(json::jstr(body, "data"), png) || png.size() < 8 ||
        png.compare(0, 8, k_signature, 8) != 0 || png.size() > k_image_max)
        return error_answer(out, 400, "not a PNG image");
    if (!qv_file::replace((dir / file).string(), png)) {
        zorbex_log::printa(core::main_log(), 1, "publish_image", true, "[PERF] publish (web): %s not written",
                           note.c_str());
        return error_answer(out, 500, i18n::tr("Some images could not be written - see the log."));
    }
    out = "{\"ok\":true}";
    return 200;
}

// The result is an HTTP status, or -1 when the name is not an action of this area, which the
// caller can tell from an error.
int reports_act(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name == "reports_open") return reports_open(body, out, note);
    if (name == "reports_ai_consent") return reports_ai_consent(body, out, note);
    if (name == "reports_publish") return reports_publish(body, out, note);
    if (name == "reports_publish_image") return reports_publish_image(body, out, note);
    return -1;
}

// Used for the refusals of reports_file. It replaces the body, so nothing from a failed read is
// sent.
void plain_text(file_answer& a, int status, const std::string& body) {
    a.status = status;
    a.content_type = "text/plain; charset=utf-8";
    a.body = body;
}

// Returns true once the answer is filled in, errors included; false only means that the name
// belongs to another area. On success a.status is left as the caller set it.
bool reports_file(const std::string& name, const query& q, file_answer& a) {
    if (name == "reports_page" || name == "reports_csv") {
        const int32_t id = static_cast<int32_t>(param_int(q, "id"));
        written entry;
        bool found = false;
        {
            // The entry is copied under the lock and the file read after it, so a slow read holds
            // up nobody and the entry may be dropped meanwhile.
            std::lock_guard<std::mutex> hold(g_cache_mutex);
            const auto it = g_cache.find(id);
            if (it != g_cache.end()) {
                entry = it->second;
                found = true;
            }
        }
        if (!found) {
            plain_text(a, 404, i18n::tr("The report is no longer there - open it again."));
            return true;
        }
        const std::string& path = name == "reports_page" ? entry.page : entry.csv;
        // An empty path is the usual case of a CSV asked for where the report has none; it gets a
        // 404 like an unreadable file.
        if (path.empty() || !read_whole(fs::path(path).string(), a.body)) {
            plain_text(a, 404, i18n::tr("The report could not be written - see the log."));
            return true;
        }
        if (name == "reports_page") {
            a.content_type = "text/html; charset=utf-8";
            a.policy = kReportCsp;
        } else {
            a.content_type = "text/csv; charset=utf-8";
            a.file_name = "performance_trades.csv";
        }
        return true;
    }
    if (name != "reports_export") return false;
    const std::string folder = param(q, "folder"), file = param(q, "name");
    // Both names are checked before they are joined to the root. Neither can hold a separator or
    // "..", so the path names one file directly inside one folder. Only the file name may contain
    // a dot.
    if (!plain_name(folder, false) || !plain_name(file, true)) {
        plain_text(a, 400, "");
        return true;
    }
    const fs::path path = publish_root_path() / folder / file;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !read_whole(fs::path(path).string(), a.body)) {
        plain_text(a, 404, "");
        return true;
    }
    const std::string ext = path.extension().string();
    // The extension is compared as written, so "page.HTML" ends up in the last branch and is given
    // a file name.
    if (ext == ".html" || ext == ".htm") {
        a.content_type = "text/html; charset=utf-8";
        a.policy = kReportCsp;
    } else if (ext == ".png") {
        a.content_type = "image/png";
    } else {
        a.file_name = file;
    }
    // HTML and PNG files get a file name only on request, with dl=1; other types already have one.
    if (param(q, "dl") == "1") a.file_name = file;
    return true;
}

}  // namespace

// Created on first use and shared by opening, publishing and consenting. It is not recursive, so
// code that holds it must not call a function that takes it again.
std::mutex& run_mutex() {
    static std::mutex m;
    return m;
}

fs::path publish_root_path() { return fs::path(core::reports::publish_root()); }

// Accepts 1 to 120 ASCII letters, digits, "_" and "-", and dots if allow_dot is set. So "a.png"
// passes only with allow_dot, and "a..png" never does. A lone "." needs its own test, as the loop
// would let it through with allow_dot.
bool plain_name(const std::string& name, bool allow_dot) {
    if (name.empty() || name.size() > 120 || name == "." || name == "..") return false;
    if (name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                        c == '-' || (allow_dot && c == '.');
        if (!ok) return false;
    }
    return true;
}

// Lists the regular files in the order the directory gives them and skips subfolders. A folder
// that cannot be opened gives an empty array.
void files_of(const fs::path& folder, json::writer& w) {
    w.StartArray();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own error codes, because the loop stops as soon as ec is set: a file
        // that cannot be examined must not end the listing.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        std::error_code size_ec;
        const uintmax_t size = fs::file_size(it->path(), size_ec);
        w.StartObject();
        json::str(w, "name", it->path().filename().string());
        // A size that cannot be read is sent as -1, which keeps it apart from an empty file's 0.
        json::num(w, "bytes", size_ec ? -1 : int64_t(size));
        w.EndObject();
    }
    w.EndArray();
}

// Lists the published folders with their files. A folder must pass the same plain_name test that
// reports_file applies, so each folder shown can also be asked for.
void exports_list(json::writer& w) {
    const fs::path root = publish_root_path();
    std::error_code ec;
    std::vector<std::string> folders;
    // Before anything has been published the root may not exist; the list is then an empty array.
    if (fs::is_directory(root, ec))
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            const std::string name = it->path().filename().string();
            if (it->is_directory(type_ec) && plain_name(name, false)) folders.push_back(name);
        }
    // A directory is read in no fixed order, so the names are sorted, in descending order of their
    // text.
    std::sort(folders.begin(), folders.end(), std::greater<>());
    w.StartArray();
    for (const std::string& f : folders) {
        w.StartObject();
        json::str(w, "folder", f);
        w.Key("files");
        // Gathered first and written afterwards, because the files have to be sorted by name.
        std::vector<std::pair<std::string, int64_t>> files;
        std::error_code list_ec;
        for (fs::directory_iterator it(root / f, list_ec), end; !list_ec && it != end; it.increment(list_ec)) {
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            std::error_code size_ec;
            const uintmax_t size = fs::file_size(it->path(), size_ec);
            files.emplace_back(it->path().filename().string(), size_ec ? -1 : int64_t(size));
        }
        std::sort(files.begin(), files.end());
        w.StartArray();
        for (const auto& [name, bytes] : files) {
            w.StartObject();
            json::str(w, "name", name);
            json::num(w, "bytes", bytes);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

// Opening and publishing both answer with this shape, so a client can tell a question from a
// result by the "consent" member. The key goes back through reports_ai_consent.
std::string consent_json(const routing::ai::consent_request& request) {
    rapidjson::StringBuffer sb;
    json::writer w(sb);
    w.StartObject();
    w.Key("consent");
    w.StartObject();
    json::str(w, "title", request.title);
    json::str(w, "question", request.question);
    json::str(w, "key", request.key);
    w.EndObject();
    w.EndObject();
    return text_of(sb);
}

// Carries the texts, the curves and the sizes for the images. The "file" of each format is the
// name that reports_publish_image later accepts.
void images_json(const perf_dashboard::image_content& c, json::writer& w) {
    w.StartObject();
    json::str(w, "brand", c.brand);
    json::str(w, "headline", c.headline);
    json::str(w, "subtitle", c.subtitle);
    json::str(w, "reading_title", c.reading_title);
    json::str(w, "reading_short", c.reading_short);
    json::str(w, "reading_long", c.reading_long);
    json::str(w, "y_label", c.y_label);
    json::str(w, "empty_chart", c.empty_chart);
    json::str(w, "footer", c.footer);
    w.Key("series");
    w.StartArray();
    for (const perf_dashboard::image_series& s : c.series) {
        w.StartObject();
        json::str(w, "name", s.name);
        w.Key("rgb");
        // The colour is sent as a plain number: 0xFF0000 arrives as 16711680.
        w.Uint(s.rgb);
        w.Key("x");
        w.StartArray();
        for (double x : s.x) w.Double(x);
        w.EndArray();
        w.Key("y");
        w.StartArray();
        for (double y : s.y) w.Double(y);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("formats");
    w.StartArray();
    for (const core::reports::image_format& f : core::reports::image_formats()) {
        w.StartObject();
        json::num(w, "w", f.width);
        json::num(w, "h", f.height);
        json::str(w, "file", f.file);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The record is a local static, so it is built on the first call and the reference stays valid
// afterwards.
const area& area_reports() {
    static const area record{"reports", reports_page, reports_act, nullptr, reports_file};
    return record;
}

}  // namespace web::views
