// The view dispatcher: the dispatcher's own pages and actions first, then the areas in their order.
#include "service/web_views.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "service/web_pages.h"
#include "src/config/i18n.h"
#include "src/session/on_core.h"

namespace web::views {

namespace {

// Atomic because worker threads may read it while it is being set. Only the pointer is covered, so
// the list itself must outlive its use.
std::atomic<const area*> g_test_areas{nullptr};

const area* areas() {
    // Loaded once into a local, so the test and the result use the same pointer even if
    // use_areas() runs in between.
    const area* list = g_test_areas.load();
    return list ? list : all_areas();
}

}  // namespace

void use_areas(const area* list) { g_test_areas.store(list); }

bool get(const std::string& name, const query& q, std::string& out) {
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    bool answered = true;
    // The dispatcher's own names are tried first, so an area cannot replace them. The first two
    // are called directly on the worker thread; only core pages are wrapped in on_core here.
    if (name == "estop_preview") pages::estop_preview(w);
    else if (name == "journal") pages::journal(q, w);
    else if (pages::is_core_page(name)) answered = core::actions::on_core([&] { return pages::core_page(name, q, w); });
    else answered = false;
    if (answered) {
        out.assign(buffer.GetString(), buffer.GetSize());
        return true;
    }
    for (const area* a = areas(); a->name; ++a) {
        if (!a->get) continue;
        // A new buffer for each area, so what a declining area has written cannot end up in the
        // next one's answer.
        rapidjson::StringBuffer fresh;
        json::writer aw(fresh);
        if (a->get(name, q, aw)) {
            out.assign(fresh.GetString(), fresh.GetSize());
            return true;
        }
    }
    return false;
}

int act(const std::string& name, const std::string& body, std::string& out, std::string& note) {
    rapidjson::Document doc;
    // Without recursion, as every request body: a deep nesting would overflow the stack of a recursive parse.
    doc.Parse<rapidjson::kParseIterativeFlag>(body.empty() ? "{}" : body.c_str(), body.empty() ? 2 : body.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        out = json::err("the request is not a JSON object");
        return 400;
    }
    // From here on doc is an object, which the action functions rely on when they read members. A
    // status of 0 or more ends the search.
    if (const int status = pages::builtin_action(name, doc, out, note); status >= 0) return status;
    for (const area* a = areas(); a->name; ++a) {
        if (!a->act) continue;
        if (const int status = a->act(name, doc, out, note); status >= 0) return status;
    }
    out = json::err("unknown action");
    return 404;
}

// The areas are handed the same answer in turn, so one that declines must leave it as it was;
// get() differs in giving each a fresh buffer.
bool file(const std::string& name, const query& q, file_answer& answer) {
    for (const area* a = areas(); a->name; ++a)
        if (a->file && a->file(name, q, answer)) return true;
    return false;
}

int refuse(std::string& out, int status, const char* english) {
    out = json::err(i18n::tr(english));
    return status;
}

std::string param(const query& q, const char* key) {
    const auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

// "12abc" reads as 12 and "abc" as 0, not as def. A number too large for 64 bits becomes the
// largest one.
int64_t param_int(const query& q, const char* key, int64_t def) {
    const auto it = q.find(key);
    return it == q.end() || it->second.empty() ? def : std::strtoll(it->second.c_str(), nullptr, 10);
}

bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool needs_password(const std::string& name) {
    // Decided by the setting alone: the areas are not asked about this name.
    if (name == "estop") return password_for_closes();
    for (const area* a = areas(); a->name; ++a)
        if (a->needs_password && a->needs_password(name)) return true;
    return false;
}

i18n::lang lang_of(const query& q) {
    const std::string code = param(q, "lang");
    // The request's own parameter goes before the current language.
    return code.empty() ? i18n::current() : i18n::from_code(code);
}

}  // namespace web::views
