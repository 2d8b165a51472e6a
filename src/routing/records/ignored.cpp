#include "src/routing/records/ignored.h"

#include "src/config/i18n.h"

#include <map>
#include <mutex>

#include "liball/std/sqlite_statement.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/records/record_file.h"
#include "src/routing/records/record_time.h"

namespace routing {

namespace {

struct reason_text {
    ignore_reason value;
    const char* name;
    const char* label;
    const char* help;
};

constexpr reason_text reasons[] = {
    {no_route, "no_route", i18n::mark("no connector"),
     i18n::mark("This source has no connector to any target. Create one on the routing page - without it nothing of "
                "this source "
                "is copied.")},
    {connector_disabled, "connector_disabled", i18n::mark("connector switched off"),
     i18n::mark("The connector for this pair exists but is switched off. Right-click its tile on the routing page to "
                "switch it "
                "on.")},
    {target_unavailable, "target_unavailable", i18n::mark("target not reachable"),
     i18n::mark("The target was not in a state to accept an order - not connected, or not finished syncing. Check the "
                "target's "
                "status.")},
    {symbol_filtered, "symbol_filtered", i18n::mark("symbol filtered out"),
     i18n::mark("The connector's symbol filter excludes this instrument. Edit the filter in the connector dialog.")},
    {symbol_unmapped, "symbol_unmapped", i18n::mark("symbol not in the mapping"),
     i18n::mark("This route's mapping table has no row for the symbol, so there is no contract to trade and no size "
                "factor. Add "
                "the symbol in Edit This Route's Mapping.")},
    {size_zero, "size_zero", i18n::mark("size came out zero"),
     i18n::mark(
         "Lots times the mapping factor times the connector multiplier came out as zero contracts. Check the factor in "
         "the mapping row and the multiplier in the connector.")},
    {source_inactive, "source_inactive", i18n::mark("source inactive"),
     i18n::mark("The source itself is switched off, so nothing it sends is routed anywhere. Activate it on the routing "
                "page.")},
    {perf_filter, "perf_filter", i18n::mark("blocked by the entry filter"),
     i18n::mark(
         "The performance entry filter refused this ENTRY by the rules set for this source. Closing orders are never "
         "refused by it.")},
    {magic_blocked, "magic_blocked", i18n::mark("magic number blocked"),
     i18n::mark("The source's magic-number filter blocks orders with this magic number. Change the filter in the "
                "source dialog "
                "if it should be copied.")},
    {symbol_no_contract, "symbol_no_contract", i18n::mark("symbol in no connector's mapping table"),
     i18n::mark(
         "None of this source's active connectors has this MetaTrader symbol in its mapping table, so the message was "
         "stopped before any route was asked. Add the symbol to the connector's mapping table on the Symbol Mapping "
         "page.")},
    {incomplete_message, "incomplete_message", i18n::mark("message incomplete"),
     i18n::mark("MetaTrader sent this order without a ticket, a symbol or a size. That is a fault of the expert "
                "advisor or the "
                "plugin - please report it with the order trace.")},
    {replay_netted, "replay_netted", i18n::mark("opened and closed while the copier was down"),
     i18n::mark("The position was opened AND closed in MetaTrader while this copier was not running, so there was "
                "nothing left "
                "to copy. No action is needed.")},
    {target_not_connected, "target_not_connected", i18n::mark("target not connected when the signal arrived"),
     i18n::mark(
         "A Signal API entry arrived while this target could not trade. Signals are not buffered for a target: it does "
         "not receive this position later, and the position is left out of its protective orders until it is closed. "
         "Connect the target before the next signal - nothing else needs to be done.")},
    {unsupported_type, "unsupported_type", i18n::mark("the MetaTrader target cannot carry this order"),
     i18n::mark(
         "The target is a MetaTrader terminal and has no equivalent for this order - a stop limit on MT4, or a stop / "
         "target with no position or pending order under it. It is refused, never replaced by a different order type. "
         "The order history names the order.")},
    {entries_off, "entries_off", i18n::mark("new entries are switched off"),
     i18n::mark(
         "'Copy new entries' is switched off on the Settings page. This position was NOT placed at the target and is "
         "left out of its protective orders until it is closed; what the target already holds keeps being "
         "maintained.")},
    {contract_unknown, "contract_unknown", i18n::mark("contract not known to this copier"),
     i18n::mark(
         "The source names this contract by its IBKR id, and the copier could not get its description from TWS in "
         "time, "
         "so there was nothing to place. Check that a target is connected; the contract can also be added through the "
         "contract search on the Symbol Mapping page.")},
};

constexpr reason_text no_reason{
    ignore_none, "none", i18n::mark("no reason recorded"),
    i18n::mark("The record carries no reason. That is a gap in this copier, not a decision - please "
               "report it with the order trace.")};

const reason_text& text_of(ignore_reason r) {
    for (const auto& t : reasons)
        if (t.value == r) return t;
    return no_reason;
}

constexpr const char* create_sql =
    "CREATE TABLE IF NOT EXISTS ignored ( source_id INTEGER NOT NULL, ticket INTEGER NOT NULL, source TEXT, symbol "
    "TEXT, reason INTEGER NOT NULL, target_id INTEGER, first_ms INTEGER, last_ms INTEGER, hits INTEGER, detail TEXT, "
    "PRIMARY KEY(source_id,ticket));";
constexpr const char* upsert_sql =
    "INSERT INTO ignored(source_id,ticket,source,symbol,reason,target_id,first_ms,last_ms,hits,detail) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(source_id,ticket) DO UPDATE SET source=?3,symbol=?4,"
    "reason=?5,target_id=?6,last_ms=?8,hits=?9,detail=?10";
constexpr const char* delete_sql = "DELETE FROM ignored WHERE source_id=?1 AND ticket=?2";
constexpr const char* load_sql =
    "SELECT source_id,ticket,source,symbol,reason,target_id,first_ms,last_ms,hits,detail FROM ignored";

using key = std::pair<int64_t, int64_t>;

struct ignored_store {
    std::mutex m;
    record_file file{"[IGNORED]", "ignored.db"};
    std::map<key, ignored_row> entries;
};

ignored_store& store() {
    static ignored_store s;
    return s;
}

std::string key_text(const key& k) {
    return "source " + std::to_string(k.first) + " ticket " + std::to_string(k.second);
}

std::string text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

const char* ignore_reason_name(ignore_reason reason) { return text_of(reason).name; }
const char* ignore_reason_label(ignore_reason reason) { return text_of(reason).label; }
const char* ignore_reason_help(ignore_reason reason) { return text_of(reason).help; }

bool ignored_open(const std::string& path) {
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (s.file.is_open()) return true;
    if (!s.file.open(path, {create_sql})) return false;
    // Files written before the column existed get it; on a current file this fails, which is fine.
    s.file.db().execute(gtstring<char>("ALTER TABLE ignored ADD COLUMN detail TEXT"), false, false);
    if (auto st = s.file.db().select(gtstring<char>(load_sql)); st && st->prepared()) {
        while (st->step() == 100) {
            ignored_row r;
            r.source_id = st->int64(0);
            r.ticket = st->int64(1);
            r.source = st->text(2).str();
            r.symbol = st->text(3).str();
            r.reason = static_cast<ignore_reason>(st->int32(4));
            r.target_id = st->int32(5);
            r.first_ms = st->int64(6);
            r.last_ms = st->int64(7);
            r.hits = st->int64(8);
            r.detail = st->text(9).str();
            s.entries[{r.source_id, r.ticket}] = std::move(r);
        }
    }
    return true;
}

void ignored_close() {
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    s.file.close();
}

bool ignore_note(long long source_id, const char* source, long long ticket, const char* symbol, ignore_reason reason,
                 int target_id, const char* detail) {
    if (source_id == 0 || ticket == 0 || reason == ignore_none) return false;
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    const key k{source_id, ticket};
    auto it = s.entries.find(k);
    const int64_t now = record_now_ms();
    bool noteworthy = it == s.entries.end();
    if (noteworthy) {
        it = s.entries.emplace(k, ignored_row{}).first;
        it->second.source_id = source_id;
        it->second.ticket = ticket;
        it->second.first_ms = now;
    } else {
        noteworthy = it->second.reason != reason;
    }
    ignored_row& e = it->second;
    e.source = text_or_empty(source);
    e.symbol = text_or_empty(symbol);
    e.reason = reason;
    e.target_id = target_id;
    e.last_ms = now;
    ++e.hits;
    e.detail = text_or_empty(detail);

    copylog_note(ignored_copylog_row(e));
    if (noteworthy) {
        log_target_v(target_id, 2, "ignore_note",
                     "[IGNORED] %s ticket %lld %s: NOT copied - %s (target %d)%s%s. It is on record; nothing will be "
                     "replayed if this changes.",
                     e.source.c_str(), static_cast<long long>(e.ticket), e.symbol.c_str(), ignore_reason_name(reason),
                     target_id, e.detail.empty() ? "" : ": ", e.detail.c_str());
        core::notify(routing_records_event, 0, 0);
    }
    if (s.file.is_open())
        s.file.write(key_text(k), upsert_sql,
                     {e.source_id, e.ticket, e.source, e.symbol, static_cast<int32_t>(e.reason), e.target_id,
                      e.first_ms, e.last_ms, e.hits, e.detail});
    return noteworthy;
}

void ignore_clear(long long source_id, long long ticket) {
    if (source_id == 0 || ticket == 0) return;
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    const key k{source_id, ticket};
    auto it = s.entries.find(k);
    if (it == s.entries.end()) return;
    const ignored_row& e = it->second;
    zorbex_log::printa(core::main_log(), 3, "ignore_clear", true,
                       "[IGNORED] %s ticket %lld %s: copied again after %lld skipped message(s) - the note was %s and "
                       "is removed",
                       e.source, static_cast<long long>(e.ticket), e.symbol, static_cast<long long>(e.hits),
                       ignore_reason_name(e.reason));
    s.entries.erase(it);
    core::notify(routing_records_event, 0, 0);
    if (s.file.is_open()) s.file.write(key_text(k), delete_sql, {k.first, k.second});
}

void ignored_all(std::vector<ignored_row>& out) {
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    out.clear();
    for (const auto& [k, e] : s.entries) out.push_back(e);
}

long ignored_count() {
    ignored_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    return static_cast<long>(s.entries.size());
}

copylog_row ignored_copylog_row(const ignored_row& entry) {
    copylog_row r;
    r.ms = entry.last_ms;
    r.source = entry.source;
    r.target = entry.target_id;
    r.ticket = entry.ticket;
    r.symbol = entry.symbol;
    r.code = 0;
    const bool error = entry.reason == symbol_unmapped || entry.reason == symbol_no_contract;
    r.kind = error ? 3 : 2;
    r.what = error ? "ERROR" : "NOT SENT";
    r.reason = ignore_reason_label(entry.reason);
    r.message = std::string("NOT copied - ") + r.reason + " (" + ignore_reason_name(entry.reason) + ")";
    if (!entry.detail.empty()) r.message += ": " + entry.detail;
    r.message += std::string(". ") + ignore_reason_help(entry.reason);
    return r;
}

}  // namespace routing
