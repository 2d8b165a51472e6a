// The frame's pages: the status line, the interface texts, the information page, the product page and the
// preview of an Emergency Stop.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "service/web_pages.h"
#include "service/web_shell_languages.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/session/app.h"
#include "src/session/emergency_actions.h"
#include "src/session/on_core.h"
#include "src/session/shell_ops.h"

namespace web::views::pages {

namespace {

// The status-line formats are constants of this file and their translations, which keep the same conversions.
template <typename... A>
std::string filled(i18n::lang lang, const char* format, A... args) {
    // Room for 255 bytes and the terminator; snprintf cuts a longer text to fit, so a long
    // translation is shortened and never overruns the buffer.
    char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The format is picked at run time, so the compiler cannot match it against the arguments.
    // Each caller has to pass exactly the types its conversions name: int for %d, long long for
    // %lld.
    const int n = std::snprintf(text, sizeof text, i18n::tr_in(lang, format), args...);
#pragma GCC diagnostic pop
    // `n` is the length the full text would have had, which can exceed the buffer. It therefore
    // serves only as the error test, and the string is built up to the terminator.
    return n < 0 ? std::string() : std::string(text);
}

// "plain" with nothing to count, "good" all live, "warn" some, "bad" none.
const char* count_state(int live, int total) {
    // Has to come first: with 0 of 0 the next test would hold as well and report "good". Otherwise
    // 3 of 3 is "good", 1 of 3 "warn" and 0 of 3 "bad".
    if (total <= 0) return "plain";
    if (live >= total) return "good";
    return live > 0 ? "warn" : "bad";
}

void item(json::writer& w, const char* id, const std::string& text, const char* state) {
    w.StartObject();
    json::str(w, "id", id);
    json::str(w, "text", text);
    json::str(w, "state", state);
    w.EndObject();
}

void shell_status(const query& q, json::writer& w) {
    const i18n::lang lang = lang_of(q);
    core::shell::status_line s;
    // One hand-over copies the whole line, so the five items show the same moment; translating and
    // writing then happen without holding up the core thread.
    core::actions::on_core([&] { s = core::shell::status_line_now(); });
    w.StartObject();
    w.Key("items");
    w.StartArray();
    item(w, "sources", filled(lang, i18n::mark("Sources %d/%d"), s.sources_live, s.sources_total),
         count_state(s.sources_live, s.sources_total));
    item(w, "targets", filled(lang, i18n::mark("Targets %d/%d"), s.targets_up, s.targets_total),
         count_state(s.targets_up, s.targets_total));
    item(w, "routes", filled(lang, i18n::mark("Routes %d/%d"), s.routes_live, s.routes_total),
         count_state(s.routes_live, s.routes_total));
    // The casts make the counters match %lld whatever integer type the structure uses. Copies that
    // did not happen only warn, while an error below turns its item "bad" from the first one.
    item(w, "today",
         filled(lang, i18n::mark("Today %lld copied / %lld not copied"), static_cast<long long>(s.copied_today),
                static_cast<long long>(s.not_copied_today)),
         s.not_copied_today > 0 ? "warn" : "plain");
    item(w, "errors", filled(lang, i18n::mark("Errors %lld"), static_cast<long long>(s.errors)),
         s.errors > 0 ? "bad" : "good");
    w.EndArray();
    w.EndObject();
}

// The entries form one object whose keys are the source texts themselves, so a page looks a
// translation up by the text it would otherwise show.
void shell_catalog(const query& q, json::writer& w) {
    const i18n::lang lang = lang_of(q);
    w.StartObject();
    json::str(w, "lang", language_code(lang));
    w.Key("entries");
    w.StartObject();
    for (const auto& [source, translation] : i18n::entries(lang)) {
        // Texts with a translation context are not the page's to look up.
        if (source.find('\x04') != std::string::npos) continue;
        json::str(w, source, translation);
    }
    w.EndObject();
    w.EndObject();
}

// The overload with an error code makes a missing or unreadable path answer false; the one without
// it would throw.
bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

void shell_info(const query& q, json::writer& w) {
    const i18n::lang lang = lang_of(q);
    std::string configured;
    std::vector<core::shell::env_row> folders;
    std::string getting_started, tutorials;
    // Everything that comes from the core side is copied into locals in one hand-over, because the
    // JSON is written after it. `config` holds the handler while the raw `local` pointer is in
    // use.
    core::actions::on_core([&] {
        const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
        // Either the handler or its local part may be absent; the configured language then stays
        // empty, the same as when the setting is missing.
        const zorb_local_config_json* local = config ? config->local() : nullptr;
        configured = local ? local->get_str("/general/language", "").str() : std::string();
        folders = core::shell::environment();
        getting_started = core::shell::getting_started_url();
        tutorials = core::shell::video_tutorials_url();
    });
    const std::filesystem::path root = core::shell::help_root();
    const std::string code = language_code(lang);
    std::string help_page;
    // The asked language is tried first, then English, and with neither on disk the text stays
    // empty. With code "de" and only the English help present, the result is "help/en/index.html".
    // It is a relative web path, so the folder in `root` is not sent.
    if (is_file(root / code / "index.html")) help_page = "help/" + code + "/index.html";
    else if (is_file(root / "en" / "index.html")) help_page = "help/en/index.html";

    w.StartObject();
    w.Key("languages");
    w.StartArray();
    for (const language_row& row : languages()) {
        w.StartObject();
        json::str(w, "code", row.code);
        json::str(w, "name", row.name);
        json::str(w, "flag", row.flag);
        w.EndObject();
    }
    w.EndArray();
    // Empty means that no language is configured. A configured one passes through from_code and
    // back, so it is written in the same form as "copier_language", which is the language in use
    // now and may differ from it.
    json::str(w, "configured_language", configured.empty() ? "" : language_code(i18n::from_code(configured)));
    json::str(w, "copier_language", language_code(i18n::current()));
    json::str(w, "help_page", help_page);
    w.Key("links");
    w.StartObject();
    json::str(w, "getting_started", getting_started);
    json::str(w, "video_tutorials", tutorials);
    w.EndObject();
    w.Key("environment");
    w.StartArray();
    for (const core::shell::env_row& row : folders) {
        w.StartObject();
        json::str(w, "key", row.key);
        // The label is translated only here, into the language of the request, which can differ
        // from the copier's own; the key and value go out unchanged.
        json::str(w, "label", i18n::tr_in(lang, row.label.c_str()));
        json::str(w, "value", row.value);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

}  // namespace

// An unknown name returns false before the writer is touched; a known one has written exactly one
// complete object when this returns true.
bool shell_page(const std::string& name, const query& q, json::writer& w) {
    if (name == "shell_status") shell_status(q, w);
    else if (name == "shell_info") shell_info(q, w);
    else if (name == "shell_catalog") shell_catalog(q, w);
    else return false;
    return true;
}

// Not among the names shell_page knows, so it is called directly. It takes no query and sends bare
// counts without any text, and it makes no on_core hand-over of its own, unlike the status line.
void estop_preview(json::writer& w) {
    const core::actions::stop_preview p = core::actions::emergency_stop_preview();
    w.StartObject();
    json::num(w, "routes_on", p.routes_on);
    json::num(w, "targets", p.targets);
    json::num(w, "targets_off", p.targets_off);
    json::num(w, "mt_targets", p.mt_targets);
    w.EndObject();
}

}  // namespace web::views::pages
