#include "src/routing/records/rejected.h"

#include <map>
#include <mutex>

#include "liball/std/sqlite_statement.h"
#include "liball/std/text_cp.h"
#include "src/core/core_events.h"
#include "src/core/evlog.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/log_ignore.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/records/record_file.h"
#include "src/routing/records/record_time.h"
#include "src/routing/links/tws_codes.h"

namespace routing {

namespace {

constexpr const char* create_sql =
    "CREATE TABLE IF NOT EXISTS rejected ( target_id INTEGER NOT NULL, uid INTEGER NOT NULL, source_id INTEGER, "
    "source TEXT, ticket INTEGER, role TEXT, symbol TEXT, code INTEGER NOT NULL, message TEXT, first_ms INTEGER, "
    "last_ms INTEGER, hits INTEGER, PRIMARY KEY(target_id,uid));";
constexpr const char* load_sql =
    "SELECT target_id,uid,source_id,source,ticket,role,symbol,code,message,first_ms,last_ms,hits FROM rejected";
constexpr const char* upsert_sql =
    "INSERT INTO rejected(target_id,uid,source_id,source,ticket,role,symbol,code,message,first_ms,last_ms,hits) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12) ON CONFLICT(target_id,uid) DO UPDATE SET source_id=?3,source=?4,"
    "ticket=?5,role=?6,symbol=?7,code=?8,message=?9,last_ms=?11,hits=?12";
constexpr const char* withdraw_sql = "DELETE FROM rejected WHERE target_id=?1 AND uid=?2";

using key = std::pair<int32_t, int64_t>;

struct rejected_store {
    std::mutex m;
    record_file file{"[REJECTED]", "rejected.db"};
    std::map<key, rejected_row> entries;
};

rejected_store& store() {
    static rejected_store s;
    return s;
}

std::string key_text(const key& k) { return "target " + std::to_string(k.first) + " uid " + std::to_string(k.second); }

rejected_row read_row(qv_sqlite::sql_statement& st) {
    rejected_row r;
    r.target_id = st.int32(0);
    r.uid = st.int64(1);
    r.source_id = st.int64(2);
    r.source = st.text(3).str();
    r.ticket = st.int64(4);
    r.role = st.text(5).str();
    r.symbol = st.text(6).str();
    r.code = st.int32(7);
    r.message = st.text(8).str();
    r.first_ms = st.int64(9);
    r.last_ms = st.int64(10);
    r.hits = st.int64(11);
    return r;
}

// Drops the rows whose code no longer counts as a refusal, with a line per code and one for the outcome.
void drop_obsolete(rejected_store& s, const std::map<int32_t, long long>& obsolete) {
    if (obsolete.empty()) return;
    long long total = 0;
    std::string list;
    qv_sqlite::sql_params codes;
    for (const auto& [code, count] : obsolete) {
        zorbex_log::printa(core::main_log(), 3, "rejected_open", true,
                           "[REJECTED] dropping %lld row(s) of code %d - it is no longer classified as a refusal",
                           count, code);
        total += count;
        list += list.empty() ? "?" : ",?";
        codes.emplace_back(code);
    }
    const std::string sql = "DELETE FROM rejected WHERE code IN (" + list + ")";
    if (s.file.db().execute_bound(gtstring<char>(sql), codes, false, false) != 0)
        zorbex_log::printa(
            core::main_log(), 1, "rejected_open", true,
            "[REJECTED] could not remove %lld obsolete row(s) - they will be shown again at the next start", total);
    else
        zorbex_log::printa(core::main_log(), 3, "rejected_open", true,
                           "[REJECTED] %lld obsolete row(s) removed, %d refusal(s) kept", total,
                           static_cast<int>(s.entries.size()));
}

std::string trimmed_right(std::string s, const char* chars) {
    const size_t end = s.find_last_not_of(chars);
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// The writer of a line about a broker error: one whose message the operator hid reaches the target's log alone.
auto line_writer(int code, const std::string& message) {
    return code > 0 && log_ignore::hides(code, message) ? log_target_unshown_v : log_target_v;
}

}  // namespace

bool rejected_open(const std::string& path) {
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (s.file.is_open()) return true;
    if (!s.file.open(path, {create_sql})) return false;
    std::map<int32_t, long long> obsolete;
    if (auto st = s.file.db().select(gtstring<char>(load_sql)); st && st->prepared()) {
        while (st->step() == 100) {
            rejected_row r = read_row(*st);
            if (tws_codes::classify(r.code) == 2) s.entries[{r.target_id, r.uid}] = std::move(r);
            else ++obsolete[r.code];
        }
    }
    drop_obsolete(s, obsolete);
    return true;
}

void rejected_close() {
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    if (!s.file.is_open()) return;
    s.file.close();
    s.entries.clear();
}

void reject_note(const rejected_row& row, uint64_t posid, int64_t order_id) {
    if (row.target_id <= 0 || row.code == 0) return;
    if (evlog::enabled())
        evlog::ev(evlog::ERROR,
                  evlog::ctx{"", row.target_id, static_cast<uint64_t>(row.ticket), posid, row.uid, order_id},
                  "reject_note", "REFUSED by the broker - code {}: {}", row.code, row.message);
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    const key k{row.target_id, row.uid};
    auto it = s.entries.find(k);
    const int64_t now = record_now_ms();
    bool noteworthy = it == s.entries.end();
    if (noteworthy) {
        it = s.entries.emplace(k, rejected_row{}).first;
        it->second.target_id = row.target_id;
        it->second.uid = row.uid;
        it->second.first_ms = now;
    } else {
        noteworthy = it->second.code != row.code;
    }
    rejected_row& e = it->second;
    e.source_id = row.source_id;
    e.source = row.source;
    e.ticket = row.ticket;
    e.role = row.role;
    e.symbol = row.symbol;
    e.code = row.code;
    e.message = row.message;
    e.last_ms = now;
    ++e.hits;

    copylog_note(rejected_copylog_row(e));
    if (noteworthy) {
        const auto say = line_writer(e.code, e.message);
        say(e.target_id, 1, "reject_note",
            "[REJECTED] target %d: %s ticket %lld %s (%s, uid %lld) REFUSED by the broker - code %d: %s", e.target_id,
            e.source.c_str(), static_cast<long long>(e.ticket), e.symbol.c_str(), e.role.c_str(),
            static_cast<long long>(e.uid), e.code, e.message.c_str());
        core::notify(routing_records_event, 0, 0);
    }
    if (s.file.is_open())
        s.file.write(key_text(k), upsert_sql,
                     {e.target_id, e.uid, e.source_id, e.source, e.ticket, e.role, e.symbol, e.code, e.message,
                      e.first_ms, e.last_ms, e.hits},
                     true);
}

void reject_booked(const order_row& row, int code, const std::string& message) {
    rejected_row refusal;
    refusal.target_id = row.target_id;
    refusal.uid = row.uid;
    refusal.source_id = row.source_id;
    refusal.source = mtorder_links::source_label_of(row.source_id);
    refusal.ticket = row.ticket;
    refusal.role = row.role;
    refusal.symbol = row.symbol;
    refusal.code = code;
    refusal.message = message;
    reject_note(refusal, static_cast<uint64_t>(row.posid), row.order_id);
}

void reject_unbooked(int target_id, int order_id, int code, const std::string& message) {
    const auto say = line_writer(code, message);
    say(target_id, 2, "operator()",
        "IB error [t%d id%d code%d] belongs to no order in this copier's book - not recorded as a rejection", target_id,
        order_id, code);
}

namespace {

void withdraw(int target_id, long long uid) {
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    const key k{target_id, uid};
    if (s.entries.erase(k) == 0) return;
    core::notify(routing_records_event, 0, 0);
    log_target_v(target_id, 3, "reject_clear",
                 "[REJECTED] target %d uid %lld: the broker accepts it now - the refusal is withdrawn from the record",
                 target_id, uid);
    if (s.file.is_open()) s.file.write(key_text(k), withdraw_sql, {k.first, k.second}, true);
}

}  // namespace

void reject_clear(int target_id, long long uid) {
    if (target_id > 0 && uid != 0) withdraw(target_id, uid);
}

void reject_clear_account(int target_id) {
    if (target_id > 0) withdraw(target_id, 0);
}

std::vector<rejected_row> rejected_all() {
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    std::vector<rejected_row> out;
    for (const auto& [k, e] : s.entries) out.push_back(e);
    return out;
}

int rejected_count() {
    rejected_store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    return static_cast<int>(s.entries.size());
}

std::string rejected_reason_label(const rejected_row& row) {
    if (row.code < 0)
        return "MetaTrader code " + std::to_string(-static_cast<long long>(row.code)) + " - see the message";
    const auto text = tws_codes::text_of(row.code);
    if (!text || text->empty()) return "not in IBKR's list";
    const std::string table = trimmed_right(*text, " ");
    if (!table.empty() && table.back() == ':') {
        const std::string message = text_cp::from_wire(row.message);
        if (const size_t colon = message.find(':'); colon != std::string::npos) {
            std::string rest = message.substr(colon + 1);
            rest.erase(0, rest.find_first_not_of("\t "));
            rest = trimmed_right(rest, ". ");
            if (!rest.empty()) return rest;
        }
    }
    return table;
}

copylog_row rejected_copylog_row(const rejected_row& row) {
    copylog_row r;
    r.ms = row.last_ms;
    r.kind = 3;
    r.what = "REFUSED";
    r.source = row.source;
    r.target = row.target_id;
    r.ticket = row.ticket;
    r.symbol = row.symbol;
    r.code = row.code;
    r.reason = rejected_reason_label(row);
    const std::string uid = row.uid == 0 ? std::string() : ", uid " + std::to_string(row.uid);
    r.message = "REFUSED by the broker (" + row.role + uid + ") - " + text_cp::from_wire(row.message);
    return r;
}

}  // namespace routing
