#pragma once
// Inside the mapping area (the browser's Symbol Mapping screen): its pages, actions and download, the registry of
// running contract searches and the temporary upload file of the imports.
//
// Everything runs on the web worker that serves the request and calls the mapping operations directly: the mapping
// store locks each of its own operations, so nothing here is handed to the core thread. The only shared state is
// the search registry (its own lock) and each search (a lock of its own); the two locks are never held together.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service/web_views.h"
#include "src/mapping/mapping_records.h"
#include "src/session/mapping_ops.h"

namespace web::views {

// The answer of a mapping operation as the browser gets it: done 200 {"ok","id","count","skipped","message"};
// a question 200 {"confirm": message}; anything else 400 {"error": message, or "The change could not be saved."}.
int reply(const core::mapping_ops::answer& a, std::string& out);

// One contract search, shared by the registry, the callback of its request and the requests that read it.
struct search_session {
    std::mutex mx;
    std::vector<std::pair<int32_t, mapping::contract_row>> results;  // in the order found, each contract id once
    std::set<int32_t> seen;
    std::string error;      // empty while nothing went wrong
    bool answered = false;  // the facade answered without error
    int64_t started = 0;    // wall clock, ms since 1970
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();  // what the age is counted from
};

// The running searches by id: at most 8, the oldest dropped first. Ids start at 1 and are never given twice while
// the program runs.
extern std::map<int32_t, std::shared_ptr<search_session>> g_searches;
extern std::mutex g_search_mx;
extern int32_t g_next_search;

// The search of that id, none when it was never started or has been dropped.
std::shared_ptr<search_session> find_search(int32_t id);
// "mapping_search": the state of one search.
void search_page(int32_t id, json::writer& w);
// "mapping_search_start", "mapping_search_add".
int search_start(const rapidjson::Value& body, std::string& out, std::string& note);
int search_add(const rapidjson::Value& body, std::string& out, std::string& note);

// An uploaded file, written to "mapping_upload_<ms>_<n>.tmp" in the data folder.
struct upload {
    std::string path;       // empty when there is no file
    std::string extension;  // after the file name's last dot; empty without one or when it ends with one
    std::string error;      // why there is no file (translated)
};
// Decodes the body's Base64 "data" and writes it to a new temporary file; "filename" gives the extension.
upload upload_to_temp(const rapidjson::Value& body);
// Deletes the file; a failure is ignored (nothing else uses the name).
void remove_temp(const std::string& path);
// "mapping_import", "mapping_import_legacy".
int import_action(const rapidjson::Value& body, std::string& out, std::string& note);
int import_legacy_action(const rapidjson::Value& body, std::string& out, std::string& note);

// The area's three entries.
bool mapping_page(const std::string& name, const query& q, json::writer& w);
int mapping_action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note);
bool mapping_file(const std::string& name, const query& q, file_answer& answer);

}  // namespace web::views
