#pragma once
// The web frontend's pages, actions and downloads that the route table does not answer itself. The dispatcher
// answers its own pages (the frame's shell pages, the overview, routing and list pages, the journal) and its five
// switch and stop actions, and hands every other name to the web areas in a fixed order: the first area that
// claims a name answers it.
//
// An area is a constant record of plain functions (web_views_areas.cpp lists them). An area's page function writes
// exactly one JSON value into a fresh writer and answers true, or answers false (whatever it wrote is dropped); its
// action function answers an HTTP status, or -1 when the name is not its own. The dispatch functions run on the web
// worker threads, several at a time: whatever reads or changes the copier's state runs on the core thread (the
// dispatcher's pages inside one core::actions::on_core, actions through core::actions, which marshal themselves).
// Exceptions are not caught here: the route table answers them.
#include <map>
#include <string>

#include <rapidjson/fwd.h>

#include "service/web_json.h"
#include "src/config/i18n.h"

namespace web::views {

// Query parameters, decoded by the route table.
using query = std::map<std::string, std::string>;

// The route table adds this parameter to a download's query: "1" for a viewer, "0" for an operator.
inline constexpr const char* kViewerKey = "@viewer";

// A download, filled by an area's file function over the route table's defaults.
struct file_answer {
    std::string body;
    std::string content_type = "application/octet-stream";
    std::string file_name;  // not empty: sent as an attachment under this name (sanitised by the route table)
    int status = 200;
    std::string policy;  // not empty: replaces the content-security policy
};

using get_fn = bool (*)(const std::string& name, const query& q, json::writer& w);
// body: always a JSON object. answer: the JSON answer text; note: a short text for the audit line (left as it is
// when the action has none). The HTTP status, or -1 when the name is not this area's.
using act_fn = int (*)(const std::string& name, const rapidjson::Value& body, std::string& answer, std::string& note);
using needs_password_fn = bool (*)(const std::string& name);
using file_fn = bool (*)(const std::string& name, const query& q, file_answer& answer);

struct area {
    const char* name = nullptr;
    get_fn get = nullptr;
    act_fn act = nullptr;
    needs_password_fn needs_password = nullptr;
    file_fn file = nullptr;
};

// The areas in the order the dispatcher asks them (setup, mapping, settings, trading, diagnosis, clients, reports,
// shell, components), ended by an entry without a name. Built once, on first use.
const area* all_areas();
// Tests only: the dispatcher walks this list (ended by an entry without a name) instead; nullptr restores
// all_areas().
void use_areas(const area* list);

// The accessors of the areas; each returns its area's constant record.
const area& area_setup();
const area& area_mapping();
const area& area_settings();
const area& area_trading();
const area& area_diagnosis();
const area& area_clients();
const area& area_reports();
const area& area_shell();
const area& area_components();

// True with the page's JSON text in `out`; false (out untouched) when nobody knows the page.
bool get(const std::string& name, const query& q, std::string& out);
// The HTTP status, with the JSON answer in `out` and the audit note in `note` when the action has one. An empty
// body counts as "{}"; a body that is not a JSON object is refused with 400.
int act(const std::string& name, const std::string& body, std::string& out, std::string& note);
bool file(const std::string& name, const query& q, file_answer& answer);
// Whether the action must carry the operator's password: "estop" while password_for_closes(); any other name when
// an area says so.
bool needs_password(const std::string& name);
// The answer of an action that was carried out and has nothing else to report.
inline constexpr const char* kDone = "{\"ok\":true}";
// A refusal of an area's action: out = {"error": the English text translated}; answers the status.
int refuse(std::string& out, int status, const char* english);

// Whether the closes of real positions and the Emergency Stop must carry the user's password: "/Web/password_for_closes"
// is not 0 (missing, or without a configuration: true). Read afresh on every call (web_settings.cpp).
bool password_for_closes();
// The query's value of the key, or empty.
std::string param(const query& q, const char* key);
// A decimal parameter as strtoll reads it (leading blanks and a sign; a malformed one reads 0); def when it is
// missing or empty.
int64_t param_int(const query& q, const char* key, int64_t def = 0);
// The whole file in binary; false when it does not open or cannot be read (an empty file is read as empty).
bool read_whole(const std::string& path, std::string& out);
// The request's language: its non-empty "lang" parameter, else the thread's (or the process's) language.
i18n::lang lang_of(const query& q);

}  // namespace web::views
