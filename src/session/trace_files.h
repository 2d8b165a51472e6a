#pragma once
// The order trace page and the support extract of one source ticket as files. The page is rendered from the whole
// trail (main.csv) and written to reports/order_trace_<ticket>.html in the application's folder; the extract packs
// that page, the ticket's lines of the trail and of the targets' connection logs and a description of the
// environment into log_extract_<date>_ticket_<ticket>.zip in the data folder. The extract is written here and goes
// nowhere by itself. Runs on the caller's thread (a web worker); the target tags and the accounts are read on the
// core thread.
#include <string>
#include <vector>

#include "liball/std/gtstring.h"

namespace trail_view {

// The page of the ticket, written to its file; false (html empty) for a ticket below 1 or a file not written.
bool trace_html(long long ticket, std::string& html);
// The extract; false (zip_path empty) for a ticket below 1 or any file, folder or zip not written. Extracts of one
// ticket share their folder and zip, so their files are written and packed one extract at a time.
bool write_extract(long long ticket, bool redact, gtstring<char>& zip_path);
// Writes the page and opens it in the desktop browser.
void show_for_ticket(long long ticket, long long);
bool show_for_ticket_impl(long long ticket, bool open_in_browser, gtstring<char>& html);

// The trading accounts a redaction removes: every source's account and every target's master account, each once.
std::vector<std::string> accounts_to_redact();

}  // namespace trail_view
