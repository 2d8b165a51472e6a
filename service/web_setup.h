#pragma once
// The setup area (sources, targets, connectors and the routing matrix): its pages and the look-ups its pages and
// actions share. Everything here that reads the copier's state runs on the core thread: the callers wrap it in
// core::actions::on_core.
#include <cstdint>
#include <memory>
#include <string>

#include "service/web_views.h"

class zorb_metatrader;

namespace web::views {

// The source object with this signed key in the running registry of sources; none without a registry or when no
// source has the key. Core thread.
std::shared_ptr<zorb_metatrader> source_of(int64_t key);

// The head names of the two ends of a connector, each empty when that end does not exist. Core thread.
struct pair_name {
    std::string source;
    std::string target;
};
pair_name pair_names(int64_t source, int target);

// The routing matrix ("setup_matrix"): targets by name descending when `descending`, else ascending. Core thread.
void matrix(bool descending, json::writer& w);

// The question put to the user before a setup action `what` ("block_source", "stop_entries", "delete_source",
// "delete_target", "deactivate_target", "all_routes_off", "fetch_mappings"): its title and text. An empty text: there
// is nothing to ask (a source already stopped, a target with nothing open); an unknown `what` gives both empty.
// `sender` names the provider of "fetch_mappings" when no source has the key. Core thread.
struct setup_question {
    std::string title;
    std::string text;
};
setup_question question_for(const std::string& what, int64_t source, int target, const std::string& sender);

// The setup pages other than the matrix; false (nothing written) for any other name. On the web worker: they go
// to the core thread themselves.
bool setup_form_page(const std::string& name, const query& q, json::writer& w);
bool setup_question_page(const std::string& name, const query& q, json::writer& w);

}  // namespace web::views
