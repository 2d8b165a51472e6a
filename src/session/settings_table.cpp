/*
 * Holds the fixed rows behind the settings page and the look-ups over them. The rows stand grouped
 * by section, while callers address them by id, so an index computed at compile time leads from an
 * id to its row; a key is found by scanning. The section and kind numbers of a row index the name
 * arrays, and a number outside its range yields null or an empty result instead of a read past an
 * array. The table never changes at run time, so the look-ups need no lock and no order of calls.
 * The values are read and changed in settings_values.cpp, which switches on the same ids.
 */
#include "src/session/settings_table.h"

#include <array>

#include "src/config/i18n.h"
#include "src/routing/ai/ai_settings.h"

namespace core::settings_ops {

namespace {

// Also the size of the id range: ids run from 0 to item_count - 1 without a gap, and the index
// below relies on that. A new row needs this number raised and the next free id, here 50. If the
// number were raised without a row, the last element would be filled with zeros: its id 0 would
// take over the look-up of the real id 0, and its null key would break the scan by key. More rows
// than this number do not compile.
constexpr int item_count = 50;

// A row may move within the table, but its id may not change, because read and apply switch on it;
// the first three rows have ids 1, 2 and 0. The last two numbers are the bounds. Where max is
// below min, as 1, 0 for cb_max_openings, there is no upper bound to show. apply does not look at
// these bounds but holds its own limits for each id, so a range has to be changed in both places.
// Labels, groups and help are only marked here, since a compile-time table cannot follow the
// language.
constexpr item table[item_count] = {
    {1, "copy_new_entries", 0, 0, nullptr,
     i18n::mark("Copy new entries"),
     i18n::mark("Ticked (default): every source's new positions and pending orders are copied. Off: no NEW entry reaches any target - stop loss, take profit, modifications, closes and cancels of what the targets already hold keep being copied. An entry missed this way is not placed later."),
     0, 0},
    {2, "copy_reversal", 0, 0, nullptr,
     i18n::mark("Copy netting reversals"),
     i18n::mark("MetaTrader 5 netting accounts only. Ticked (default): a deal that turns a long position into a short one (or back) in one step is copied - the old stop / target are cancelled and one order of the old plus the new size is sent. Off: the reversal is not copied and the target keeps its OLD position."),
     0, 0},
    {0, "ignore_sltp", 0, 0, nullptr,
     i18n::mark("Ignore stop loss / take profit"),
     i18n::mark("Default for every connector set to 'house setting'. Ticked: the source's stop loss and take profit are NOT copied - the copies have no protective orders. Closes are still copied, also when the source's stop or target closed the position. A connector can override it."),
     0, 0},
    {16, "positions_only", 0, 0, nullptr,
     i18n::mark("Copy position changes only"),
     i18n::mark("Default for every connector set to 'house setting'. Ticked: pending orders (limit, stop, stop limit) are NOT copied - only what changes the source's position: an entry, an addition, a partial or full close. A pending order that fills at the source is copied then, at market. A connector can override it."),
     0, 0},
    {17, "fill_to_market", 0, 0, nullptr,
     i18n::mark("TWS source: fill turns the copy into a market order"),
     i18n::mark("For a TWS source. Off (default): when the source's limit or stop order fills, its copy keeps resting at the target and fills at its own price. Ticked: the first fill of the source order turns the copy into a market order for its whole open size, once - the target follows at once, even if the source has only partly filled. Routes that copy position changes only are not affected."),
     0, 0},
    {4, "stale_entry_s", 0, 1, nullptr,
     i18n::mark("Stale entry timeout (s)"),
     i18n::mark("How long a resting entry may wait for its bracket before the copier stops holding the pair together."),
     0, 0},
    {15, "flatten_on_flat", 0, 0, nullptr,
     i18n::mark("Flatten target when source is flat"),
     i18n::mark("DANGEROUS - it CLOSES POSITIONS without being asked in the moment. Only what THIS source copied on that contract is squared off, never the account's position. Off by default; a target can override it."),
     0, 0},
    {18, "perf_filter", 0, 0, nullptr,
     i18n::mark("Performance entry filter"),
     i18n::mark("The house switch over every source's performance rule. On: a source whose rule says 'blocked' has its NEW ENTRIES refused - modifies, cancels, closes and protective orders always pass. A source with no rule is unaffected. Off by default; every refusal is on record with the numbers that produced it."),
     0, 0},
    {22, "so_sender_name", 1, 2, nullptr,
     i18n::mark("Sender name"),
     i18n::mark("How the copiers of your Client Mode groups name your signals: '<signal> (<this name>)'."),
     0, 0},
    {23, "so_public_host", 1, 2, nullptr,
     i18n::mark("Hub address"),
     i18n::mark("The host name (better than an IP address) under which the copiers of your Client Mode groups reach this copier from the internet; the port is Remote (TLS), tab Connection and routing. It goes into every access token - a token made before a change no longer reaches you."),
     0, 0},
    {19, "cb_enabled", 1, 0, nullptr,
     i18n::mark("Circuit breaker"),
     i18n::mark("Protects your receivers from a source that runs wild. When a source sends more new entries to Client Mode groups than allowed below, its NEW entries are no longer sent and its resting entries are withdrawn at the receivers. Closes and stop/target changes still go out. Resume it from the source header's menu in the routing matrix."),
     0, 0},
    {20, "cb_max_openings", 1, 1, nullptr,
     i18n::mark("Max. new entries"),
     i18n::mark("How many new entries one signal may send within the time window. Only entries count: market orders, new pending orders and reversals - not modifications, trailing stops, closes or the fill of a pending order."),
     1, 0},
    {21, "cb_window_s", 1, 1, nullptr,
     i18n::mark("Time window (s)"),
     i18n::mark("The window the new entries are counted in, in seconds (1 - 3600)."),
     1, 3600},
    {24, "sub_folder", 2, 4, nullptr,
     i18n::mark("Subscription folder"),
     i18n::mark("A folder your shop or a script writes one .json file into per order (subscribe / cancel). The copier makes the access token, mails it and moves the file to done or failed beside a result. Empty = off."),
     0, 0},
    {25, "mail_server", 3, 2, nullptr,
     i18n::mark("SMTP server"),
     i18n::mark("The mail server that sends the tokens, e.g. smtp.mail-provider.example. Empty = no mail."),
     0, 0},
    {26, "mail_port", 3, 1, nullptr,
     i18n::mark("SMTP port"),
     i18n::mark("587 with STARTTLS, 465 with SSL/TLS - as your mail provider says."),
     1, 65535},
    {27, "mail_security", 3, 3, nullptr,
     i18n::mark("Encryption"),
     i18n::mark("How the connection to the mail server is encrypted. The server's certificate is always checked; a login is never sent unencrypted to another machine."),
     0, 0},
    {28, "mail_user", 3, 2, nullptr,
     i18n::mark("SMTP user"),
     i18n::mark("The login at the mail server; empty = no login."),
     0, 0},
    {29, "mail_password", 3, 5, nullptr,
     i18n::mark("SMTP password"),
     i18n::mark("Stored in its own file that only this user can read - not in the settings file."),
     0, 0},
    {30, "mail_from", 3, 2, nullptr,
     i18n::mark("Sender e-mail"),
     i18n::mark("The address the mails come from. Your mail server must allow it. The shown name is your sender name (tab Signal Output)."),
     0, 0},
    {31, "mail_bcc", 3, 2, nullptr,
     i18n::mark("Copy to (Bcc)"),
     i18n::mark("Optional: your own address, to receive a copy of every mail."),
     0, 0},
    {32, "copy_port", 4, 1, i18n::mark("Server ports"),
     i18n::mark("Copy port (MetaTrader)"),
     i18n::mark("The port the source EAs connect to on this computer (127.0.0.1). A new number is used the next time the port opens - switch it off and on."),
     1, 65535},
    {33, "copy_on", 4, 0, i18n::mark("Server ports"),
     i18n::mark("Copy port on"),
     i18n::mark("On by default: this is the port the MetaTrader sources copy through."),
     0, 0},
    {34, "copy_state", 4, 7, i18n::mark("Server ports"),
     i18n::mark("Copy port state"),
     i18n::mark("What the copier saw when it last opened the port."),
     0, 0},
    {35, "api_port", 4, 1, i18n::mark("Server ports"),
     i18n::mark("Local API port"),
     i18n::mark("A second port on this computer for Signal API clients. Not needed for MetaTrader or TWS."),
     1, 65535},
    {36, "api_on", 4, 0, i18n::mark("Server ports"),
     i18n::mark("Local API port on"),
     i18n::mark("Off by default. Switching it off disconnects every Signal API client."),
     0, 0},
    {37, "api_state", 4, 7, i18n::mark("Server ports"),
     i18n::mark("Local API port state"),
     i18n::mark("What the copier saw when it last opened the port."),
     0, 0},
    {38, "remote_port", 4, 1, i18n::mark("Server ports"),
     i18n::mark("Remote API port"),
     i18n::mark("The one port other computers reach this copier through, always encrypted: an EA on another computer, and the copiers of your Client Mode groups."),
     1, 65535},
    {39, "remote_on", 4, 0, i18n::mark("Server ports"),
     i18n::mark("Remote API port on"),
     i18n::mark("Off by default. Needed for Client Mode and for EAs on other computers."),
     0, 0},
    {40, "remote_state", 4, 7, i18n::mark("Server ports"),
     i18n::mark("Remote API port state"),
     i18n::mark("What the copier saw when it last opened the port."),
     0, 0},
    {41, "cert", 4, 7, i18n::mark("Server ports"),
     i18n::mark("Certificate SHA-256"),
     i18n::mark("What a client on ANOTHER machine pins: it proves the client reached this copier and no other. Select it and copy it; it cannot be changed here."),
     0, 0},
    {3, "tws_channels", 4, 1, i18n::mark("TWS targets"),
     i18n::mark("API channels"),
     i18n::mark("How many API connections each TWS target is meant to use (1 - 3). NOT APPLIED YET: every target connects with one channel today."),
     1, 3},
    {42, "tws_source_channels", 4, 7, i18n::mark("TWS sources"),
     i18n::mark("API channels"),
     i18n::mark("A TWS source only observes - one API connection is enough, always."),
     0, 0},
    {5, "send_threads", 4, 1, i18n::mark("Routing"),
     i18n::mark("Send threads (0 = automatic)"),
     i18n::mark("Size of the send pool. Threads barely matter here - one already meets the goal several times over. Raise it against a MEASUREMENT, not a hunch."),
     0, 32},
    {6, "matrix_tooltip", 4, 0, i18n::mark("Routing"),
     i18n::mark("Routing matrix tooltip"),
     i18n::mark("The explanatory tooltip over the routing matrix. Off by default: it is help for the first hour and in the way for every hour after."),
     0, 0},
    {10, "order_history", 5, 0, nullptr,
     i18n::mark("Order history (Orders page)"),
     i18n::mark("Records every step of every order, from the source to the target, into main.csv - which the Orders page on the Log tab and the order trace are built from. It is NOT affected by the log level. Switch it off only if you do not need to trace orders: nothing is recorded while it is off, and that cannot be recovered later. Applied at once."),
     0, 0},
    {11, "log_async", 5, 0, nullptr,
     i18n::mark("Write logs asynchronously"),
     i18n::mark("On: every log - the order history, the program log, the source and target logs - is written by one background thread; the order path only hands the line over and is faster. Off: each line is written by the thread that produces it - slower, but after a hard crash no line is missing. Takes effect at the next start."),
     0, 0},
    {7, "log_budget_mb", 5, 1, nullptr,
     i18n::mark("Log folder budget in MB (0 = no limit)"),
     i18n::mark("Checked once at every start: the oldest ROTATED files and session archives are removed until the folder is back inside this. A file that is being written is never touched, and the live files count towards the total - so if they alone exceed the budget the copier says so instead of reporting success. Takes effect at the next start."),
     0, 100000},
    {12, "data_budget_mb", 5, 1, nullptr,
     i18n::mark("Data folder limit in MB"),
     i18n::mark("Checked at every start, after the cleanup: if the data folder (the databases, not the logs) is still larger than this, the program log says so and the Control page shows a warning. Nothing is deleted because of it. Steps of 100 MB, at least 100 MB."),
     100, 0},
    {13, "keep_days", 5, 1, nullptr,
     i18n::mark("Keep finished records for days"),
     i18n::mark("At every start the copier deletes what is older than this: in the order database a position that is finished and flat at its target, with its fills; in the records of orders not sent and orders refused, the rows. Open positions, working orders and the performance records are never deleted. At least 8 days (the Overview counts this week). Takes effect at the next start."),
     8, 0},
    {8, "trail_mb", 5, 1, nullptr,
     i18n::mark("Order trail: MB per file"),
     i18n::mark("The size the order history file (main.csv) reaches before it is rotated. Takes effect at the next start."),
     1, 1024},
    {9, "trail_backups", 5, 1, nullptr,
     i18n::mark("Order trail: files kept behind each"),
     i18n::mark("How many rotated copies of each trail file are kept. Together with the size above this is the ceiling per file: 25 MB x 2 keeps 75 MB of each. 0 keeps none - one file, cut when it is full. Takes effect at the next start."),
     0, 20},
    {14, "log_ignore", 5, 2, nullptr,
     i18n::mark("Broker messages not shown in the Log page"),
     i18n::mark("A list separated by ; - a broker code alone hides every message with that code, code:text only those that also contain the text (any case). Example: 201:already filled; 2109. Hidden messages are still written to the log files; they only do not appear in the Log page, do not colour its tab and do not show in the status line. Code 201 is every refused order - name the text as well. Applied at once."),
     0, 0},
    {43, "ai_enabled", 6, 0, nullptr,
     i18n::mark("Enabled"),
     i18n::mark("OFF by default, and off after an update. While it is off, no figure of yours leaves this machine and the reports say so in place of the reading."),
     0, 0},
    {44, "ai_provider", 6, 3, nullptr,
     i18n::mark("Provider"),
     i18n::mark("The LOCAL model is the first entry and the only one that sends nothing anywhere. Every other entry is an internet call carrying your trading figures - it asks once per run of the copier before it goes, and shows you exactly what goes."),
     0, 0},
    {45, "ai_endpoint", 6, 2, nullptr,
     i18n::mark("Local endpoint"),
     i18n::mark("Only for the local provider: where your own model listens, e.g. http://127.0.0.1:11434/v1 (Ollama) or http://127.0.0.1:1234/v1 (LM Studio). It must speak the OpenAI chat API."),
     0, 0},
    {46, "ai_key", 6, 6, nullptr,
     i18n::mark("API key"),
     i18n::mark("Only for the cloud providers. It is stored ENCRYPTED beside the mail credentials, never in config.json, never in a log line and never in a support extract. The row shows the last four characters of the stored key; type a new one to replace it, or 'clear' to remove it."),
     0, 0},
    {47, "ai_model", 6, 2, nullptr,
     i18n::mark("Model"),
     i18n::mark("The model id, exactly as the provider spells it - e.g. llama3.1:8b, gpt-4o-mini, claude-sonnet-5. Typed rather than picked: a list compiled into the program is wrong within weeks."),
     0, 0},
    {48, "ai_redact", 6, 0, nullptr,
     i18n::mark("Remove names and money before sending"),
     i18n::mark("ON by default and FORCED ON for every cloud provider: ranking sources needs R-multiples, ratios and counts, not account numbers and absolute P&L. It can only be switched off for the local model, which sends nothing anywhere."),
     0, 0},
    {49, "ai_test", 6, 8, nullptr,
     i18n::mark("Run a connection test (tick to send)"),
     i18n::mark("Tick to send a four-word prompt and see what comes back. It exists because from inside the program a call that was never made looks exactly like one that failed."),
     0, 0},
};

// Indexed by section number in the same order as section_titles, so both arrays must change
// together with the numbers in the rows. Section 7 has a key and a title but no row in the table;
// code that collects rows by section finds none for it.
constexpr const char* section_keys[8] = {"copying", "signal_output", "subscriptions", "mail",
                                         "connection", "logs", "ai", "confirmations"};
// Title and key may differ: section 4 is "connection" by key and "Connection and routing" by
// title. Rewording a title therefore leaves the key alone.
constexpr const char* section_titles[8] = {
    i18n::mark("Copying"), i18n::mark("Signal Output"), i18n::mark("Subscriptions"),          i18n::mark("Mail"),
    i18n::mark("Connection and routing"), i18n::mark("Log files"), i18n::mark("AI reading"), i18n::mark("Confirmations")};
// Indexed by an item's kind. The numbers are used directly elsewhere: apply refuses kinds 7 and 8
// and reports adjusted numbers for kinds 1 and 3 only. A new kind therefore belongs at the end,
// with the limit in kind_name raised.
constexpr const char* kind_names[9] = {"bool", "int", "text", "choice", "folder", "password", "secret", "readonly",
                                       "action"};

// The row of every id, built once from the table at compile time.
constexpr std::array<int, item_count> index_by_id() {
    // Starts as zeros, so an id that no row carries would lead to row 0, the copy_new_entries
    // item, and not to an error.
    std::array<int, item_count> index{};
    // Row 0 has id 1, so index[1] becomes 0; row 2 has id 0, so index[0] becomes 2; tws_channels,
    // id 3, is row 31. Should two rows share an id, the later one wins and the earlier can no
    // longer be found by id. An id outside 0 to 49 would be an access out of range during constant
    // evaluation, which the compiler rejects.
    for (int row = 0; row < item_count; ++row) index[table[row].id] = row;
    return index;
}
// As a constexpr variable it exists before any code runs, so find works even while other static
// objects are still being constructed.
constexpr std::array<int, item_count> row_of_id = index_by_id();

}  // namespace

// The pointer leads into the constant table: it stays valid for the whole run and nobody frees it.
// Walking from it over count rows gives the table's own order, which a loop over ids would not:
// ids 0, 1 and 2 are rows 2, 0 and 1.
const item* items(int* count) {
    if (count) *count = item_count;
    return table;
}

// The range test must come first, because row_of_id has exactly 50 entries; -1 and 50 give null
// without touching it. Inside the range the result is never null, e.g. find(32) goes through row
// 21 to the copy_port item. apply relies on the null to refuse an unknown id before it does
// anything else.
const item* find(int id) { return id >= 0 && id < item_count ? &table[row_of_id[id]] : nullptr; }

// Goes through the rows from the top and stops at the first match, so a key used twice would hide
// its second row. Upper and lower case count: "Mail_Port" does not find mail_port. The result
// points into the same table as the look-up by id, so the key "mail_port" and the id 26 lead to
// the same address.
const item* find(const std::string& key) {
    if (key.empty()) return nullptr;
    for (const item& i : table)
        if (key == i.key) return &i;
    return nullptr;
}

// A section is a plain int, so both ends are tested: -1 and 8 give an empty string. The 8 here and
// in section_key is the length of the two arrays and has to move with them.
std::string section_title(section s) { return s >= 0 && s < 8 ? section_titles[s] : ""; }

std::string section_key(section s) { return s >= 0 && s < 8 ? section_keys[s] : ""; }

std::string kind_name(int kind) { return kind >= 0 && kind < 9 ? kind_names[kind] : ""; }

// Builds the list anew on each call, so the encryption texts are translated at that moment and not
// once at start-up. Ids 27 and 44 are the two rows of kind 3; a further choice item needs its own
// line here, or its list stays empty.
std::vector<std::string> choices(int id) {
    // The position is the number stored under /Mail/security: 0 STARTTLS, 1 SSL/TLS, 2 none.
    // Reordering the list would change the meaning of settings already stored. read and apply turn
    // anything outside 0 to 2 into 0, so a fourth entry also needs both of those limits raised.
    if (id == 27) return {i18n::tr("STARTTLS"), i18n::tr("SSL/TLS"), i18n::tr("none (local server only)")};
    // apply_ai indexes this same list when it gets a number without a name, so a position taken
    // from here can be sent back.
    if (id == 44) return routing::ai::provider_names();
    return {};
}

}  // namespace core::settings_ops
