#pragma once
// The pages and actions the view dispatcher answers itself (web_views.h), as the dispatcher calls them.
#include <cstdint>
#include <string>

#include "service/web_views.h"

class zorb_metatrader;

namespace web::views::pages {

// The pages that read the copier's state: "about", "errors", "sources", "targets", "routing", "overview",
// "orders". Called on the core thread; false (nothing written) for any other name.
bool core_page(const std::string& name, const query& q, json::writer& w);
// Whether the name is one of core_page's, so that other pages never wait for the core thread to say no.
bool is_core_page(const std::string& name);
// On the calling thread.
void estop_preview(json::writer& w);
void journal(const query& q, json::writer& w);
// The shell area's pages: "shell_status", "shell_info", "shell_catalog".
bool shell_page(const std::string& name, const query& q, json::writer& w);
// "route_enable", "target_active", "source_active", "clear_errors", "estop"; -1 for any other name.
int builtin_action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note);

// The row limit of "orders" and "journal": `max` read as decimal, at most 2000, raised to 1 below 2; 300 without it.
int row_limit(const query& q);
// "TWS/Gateway", "Signal API", "Remote Copier", or by the MetaTrader version "MT4", "MT5" (5 and 54), "generic".
const char* source_kind_name(const zorb_metatrader& s);

}  // namespace web::views::pages
