/*
 * Builds the rows of the orders database and answers questions about them, such as whether a
 * ticket is there, its status, its filled size with sign and the saved costs. order2db and
 * execution2db hand their statements to queue_write, so a row can be on its way and not yet in the
 * file. The status cache and the pending keys cover that gap and are therefore asked before the
 * file. The virtual inserts and the position id update run at once under db_lock_, which is
 * recursive so that these methods can call one another. Reads meant for the current target end
 * with target_filter.
 */
#include <sqlite3.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "liball/std/sqlite_statement.h"
#include "src/dbinterface/zorbex_mt_database.h"

namespace {

using text = zorbex_database::text;
using qv_sqlite::sql_now_ms;
using qv_sqlite::sql_params;

// A ticket and the rows derived from it (take-profit, stop-loss and close legs) carry these suffixes.
sql_params ticket_family(uint64_t ticket) {
    const std::string t = std::to_string(ticket);
    // The four values fill the four placeholders of a "ticket in (?,?,?,?)" condition, so ticket
    // 123 gives 123, 123_t, 123_s and 123_c. Another suffix here needs another placeholder in each
    // statement that uses the family.
    return {t, t + "_t", t + "_s", t + "_c"};
}

// Empty text counts as 0, and so does text that does not start with a number, because strtod then
// converts nothing.
double to_real(const text& s) { return s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr); }

// The pending key of an execution's row, apart from the tickets' keys.
std::string execution_key(const text& execid) { return "execution#" + execid.str(); }

}  // namespace

// The key joins target and ticket, "2#123" for ticket 123 at target 2, so the same ticket at
// another target keeps its own status. Storing 0 has the same effect for readers as storing
// nothing.
void zorbex_mt_database::cache_status(int target, const text& ticket, int status) {
    std::lock_guard<std::mutex> g(cache_lock_);
    status_cache_[std::to_string(target) + "#" + ticket.str()] = status;
}

// 0 stands both for a missing entry and for a stored status of 0; callers take it as not known and
// go on to the pending keys or the file.
int zorbex_mt_database::cached_status(int target, const text& ticket) {
    std::lock_guard<std::mutex> g(cache_lock_);
    auto it = status_cache_.find(std::to_string(target) + "#" + ticket.str());
    return it == status_cache_.end() ? 0 : it->second;
}

// Appends the current target to params, so the returned condition must come after all other
// placeholders of the statement. With fewer than two configured targets, rows with target_id 0
// count as well: targets {3} with 3 current read 0 and 3, while {3,5} with 5 current read 5 alone.
zorbex_database::text zorbex_mt_database::target_filter(sql_params& params) {
    params.push_back(current_target());
    return text(configured_targets().size() < 2 ? " AND target_id IN (0,?)" : " AND target_id=?");
}

// The two locks are taken one after the other, never nested: cached_status has released
// cache_lock_ before queue_lock_ is taken.
bool zorbex_mt_database::known_or_pending(const text& ticket, int target) {
    if (cached_status(target, ticket) != 0) return true;
    std::lock_guard<std::mutex> g(queue_lock_);
    return pending_keys_.count({target, ticket.str()}) > 0;
}

bool zorbex_mt_database::order_in_db(const text& ticket, bool open_first) {
    // Asked before the file, because a SELECT cannot find a row whose INSERT is still queued.
    if (known_or_pending(ticket, current_target())) return true;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (open_first && !open_db()) return false;
    if (ticket.empty()) return false;
    sql_params p{ticket};
    const text sql("SELECT ticket FROM orders WHERE lower(ticket)=?" + target_filter(p).str());
    auto st = select_bound(sql, p);
    // 100 is SQLITE_ROW: the query found a row.
    return st && st->step() == 100 && !st->text(0).empty();
}

// Matches the target exactly, without the allowance for target_id 0 that target_filter makes,
// because the UPDATE in order2db uses the same exact condition and must hit the row found here.
bool zorbex_mt_database::row_in_db(const text& ticket, int target) {
    if (known_or_pending(ticket, target)) return true;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    auto st = select_bound(text("SELECT 1 FROM orders WHERE ticket=? AND target_id=?"), sql_params{ticket, target});
    return st && st->step() == 100;
}

// True means that the statement was queued, not that it was written. Choosing between UPDATE and
// INSERT and queueing the result happen under one hold of db_lock_, so two calls for the same new
// ticket cannot both choose the INSERT: the second finds the first one's pending key.
bool zorbex_mt_database::order2db(const mt_order_row* o, bool with_status) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!o || !open_db()) return false;
    const text& ticket = o->ticket;
    const bool ok = !ticket.empty();
    if (ok) {
        if (row_in_db(ticket, o->target_id)) {
            // Text and values grow together, so each added "?" needs its push_back in the same
            // order. With with_status set, filled 0 and uid 0, the statement ends up with 11
            // values: two ids, the status, tif and tifdate, four prices, then ticket and target.
            std::string set = "update orders  set ticket_from=?, positionid=?";
            sql_params p{std::to_string(o->ticket_from), std::to_string(o->positionid)};
            if (with_status) {
                set += ", orderstatus=?";
                p.push_back(o->orderstatus);
                // A filled size of 0 leaves the stored one alone, so an order row that carries no
                // fill does not wipe an earlier count.
                if (o->filled > 0) {
                    set += ", filled=?";
                    p.push_back(o->filled);
                }
            }
            set += ", tif=?, tifdate=?";
            p.push_back(o->tif);
            p.push_back(o->tifdate);
            // As with filled, a uid that is not above 0 keeps the one in the file.
            if (o->uid > 0) {
                set += ", uid=?";
                p.push_back(o->uid);
            }
            set += ", limitprice=?, stopprice=?, mt_stop=?, mt_target=?, updated=" + std::string(sql_now_ms);
            // The order of this list must match limitprice, stopprice, mt_stop, mt_target in the
            // text above; sql_now_ms is part of the text and takes no value.
            for (double d : {o->limitprice, o->stopprice, o->mt_stop, o->mt_target}) p.push_back(d);
            set += " where ticket=? AND target_id=?";
            p.push_back(ticket);
            p.push_back(o->target_id);
            // The empty key leaves no pending mark, since an UPDATE brings no new row.
            queue_write(text(set), p, text());
        } else {
            const std::string sql =
                "insert into orders (ticket,ticket_from,positionid,uid,orderstatus,action,ordersize,filled,ordertype,"
                "tif,tifdate,mt_symbol,limitprice,stopprice,mt_stop,mt_target,orderrole,orderref,mt_version,mt_magic,"
                "mt_comment,mt_location,updated,detected,target_id) "
                "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?," +
                std::string(sql_now_ms) + "," + sql_now_ms + ",?) ";
            // 23 values serve 25 columns: updated and detected come from sql_now_ms, and target_id
            // is the last placeholder after them. Passing ticket and target as the mark makes a
            // further order2db call choose the UPDATE even before this INSERT is committed.
            queue_write(text(sql),
                        sql_params{ticket,
                                   std::to_string(o->ticket_from),
                                   std::to_string(o->positionid),
                                   o->uid,
                                   o->orderstatus,
                                   o->action,
                                   o->ordersize,
                                   o->filled,
                                   o->ordertype,
                                   o->tif,
                                   o->tifdate,
                                   o->mt_symbol,
                                   o->limitprice,
                                   o->stopprice,
                                   o->mt_stop,
                                   o->mt_target,
                                   o->orderrole,
                                   o->orderref,
                                   o->mt_version,
                                   o->mt_magic,
                                   o->mt_comment,
                                   o->mt_location,
                                   o->target_id},
                        ticket, o->target_id);
        }
    }
    auto_close(false);
    // Status readers get this value without waiting for the writer. A nonzero status also keeps
    // known_or_pending true once the commit has removed the pending key.
    cache_status(o->target_id, ticket, o->orderstatus);
    return ok;
}

// The caller must hold exec_lock_, which guards the connection and its prepared statement. Both
// are made on the first call and reused afterwards.
int zorbex_mt_database::execution_written(const text& execid) {
    // The reader stays on the file it opened: a source's orders database is named once and never moves.
    if (!exec_reader_) {
        const std::string path = get_path().str();
        if (path.empty()) return -1;
        // Without SQLITE_OPEN_CREATE: the file exists once the source opened it, the reader never creates it.
        if (sqlite3_open_v2(path.c_str(), &exec_reader_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(exec_reader_, 5000) != SQLITE_OK ||
            sqlite3_prepare_v2(exec_reader_, "SELECT 1 FROM executions WHERE execid=?", -1, &exec_known_, nullptr) !=
                SQLITE_OK) {
            // SQLite can hand out a connection even when opening fails, so it has to be closed
            // here too. The pointers go back to null, and the next call tries to open the file
            // again.
            close_execution_reader();
            return -1;
        }
    }
    sqlite3_reset(exec_known_);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on the
    // lifetime of execid.
    sqlite3_bind_text(exec_known_, 1, execid.c_str(), static_cast<int>(execid.str().size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(exec_known_);
    // Resetting right after the step ends the read; a statement left on its row would keep the
    // read transaction of this connection open.
    sqlite3_reset(exec_known_);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    // Any other result, such as a lock that outlasts the busy timeout, drops the connection so
    // that the next call starts with a new one.
    close_execution_reader();
    return -1;
}

// The statement is finalized before its connection is closed. Both SQLite calls accept null, so
// this also works after an open that got only halfway.
void zorbex_mt_database::close_execution_reader() {
    sqlite3_finalize(exec_known_);
    exec_known_ = nullptr;
    sqlite3_close_v2(exec_reader_);
    exec_reader_ = nullptr;
}

bool zorbex_mt_database::execution2db(const qv_zorb_execution* e, bool without_price_diff, const text& replaces) {
    if (!e) return false;
    // Callers are taken one at a time, and an execution id is either queued (its key pending) or, once the writer
    // dropped its key after the commit, in the file: so one id is never queued twice.
    std::lock_guard<std::mutex> g(exec_lock_);
    const std::string key = execution_key(e->execid);
    {
        // The pending keys must be checked before the file. In the reverse order the writer could
        // commit and drop the key between the two checks, and the id would be missed by both.
        // Target 0 matches the default with which the key is queued below.
        std::lock_guard<std::mutex> q(queue_lock_);
        if (pending_keys_.count({0, key}) > 0) return false;
    }
    // An unreadable file (-1) refuses the execution just as a known id (1) does, because a
    // duplicate could not be ruled out.
    if (execution_written(e->execid) != 0) return false;
    // Queued before the insert, in the same queue: the older version's row goes even while its own insert is on its
    // way, and the file never holds both versions once the two are written.
    if (!replaces.empty())
        queue_write(text("delete from executions where execid=?"), sql_params{replaces}, text());
    // costs_diff receives this value in either case; without_price_diff only sets the price_diff
    // column to 0.
    const double diff = e->ib_mt_costs_diff_signed();
    // The direction is kept in side as 1 or -1 apart from shares, and the sums multiply the two: a
    // sell of 5 shares is stored as side -1, shares 5 and counts as -5.
    queue_write(
        text("insert into executions (ticket,uid,positionid,mt_symbol,account,mt_account,execid,positions,price,"
             "mt_price,price_diff,costs_diff,side,shares,detected,target_id) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?," +
             std::string(sql_now_ms) + ",?) "),
        sql_params{e->ticket, e->uid, std::to_string(e->positionid), e->mt_symbol, e->account, e->mt_account, e->execid,
                   e->position_after, e->price, e->mt_price, without_price_diff ? 0.0 : diff, diff, e->buy ? 1 : -1,
                   e->shares, e->target_id},
        text(key));
    return true;
}

// Runs the INSERT directly instead of queueing it, so the result tells whether the statement
// succeeded.
bool zorbex_mt_database::virtual_order_insert(const text& ticket, const text& symbol, const text& action, int size,
                                              int status) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    const int target = current_target();
    cache_status(target, ticket, status);
    if (!open_db()) return false;
    return execute_bound(text("insert into orders (ticket,orderstatus,action,ordersize,mt_symbol,updated,detected,"
                              "target_id) values(?,?,?,?,?," +
                              std::string(sql_now_ms) + "," + sql_now_ms + ",?) "),
                         sql_params{ticket, status, action, size, symbol, target}) == 0;
}

bool zorbex_mt_database::InsertVirtualOrder(uint64_t ticket, int size, bool buy, const text& symbol, int status) {
    if (ticket == 0) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    const text t(std::to_string(ticket));
    const int target = current_target();
    // A ticket whose status is already known at this target counts as success and nothing is
    // inserted, so repeated calls with a nonzero status do not add the order again.
    if (cached_status(target, t) != 0) return true;
    cache_status(target, t, status);
    if (!open_db()) return false;
    return execute_bound(text("insert into orders (ticket,mt_symbol,orderstatus,action,ordersize,detected,target_id) "
                              "values(?,?,?,?,?," +
                              std::string(sql_now_ms) + ",?) "),
                         sql_params{t, symbol, status, text(buy ? "BUY" : "SELL"), size, target}) == 0;
}

bool zorbex_mt_database::InsertVirtualExecution(uint64_t position_id, int shares, bool buy, double price,
                                                const text& symbol, const text& mt_account, uint64_t ticket) {
    if (position_id == 0 && ticket == 0) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    // Without a ticket the order is booked under the position id, while the execution keeps the
    // ticket as given. Position 77 with ticket 0 gives an order with ticket 77 and an execution
    // with ticket 0 and positionid 77.
    const bool order_ok = InsertVirtualOrder(ticket ? ticket : position_id, shares, buy, symbol, 9);
    const text execid = qv_zorb_execution::VirtualId(position_id);
    bool exec_ok = false;
    if (open_db())
        exec_ok = execute_bound(text("insert into executions (ticket,uid,positionid,mt_symbol,account,mt_account,"
                                     "execid,positions,price,mt_price,price_diff,costs_diff,side,shares,detected) "
                                     "values(?,0,?,?,'',?,?,0,?,0,0,0,?,?," +
                                     std::string(sql_now_ms) + ") "),
                                sql_params{std::to_string(ticket), std::to_string(position_id), symbol, mt_account,
                                           execid, price, buy ? 1 : -1, shares}) == 0;
    // One of the two is enough for success, and an order that was already known counts as one.
    return exec_ok || order_ok;
}

// Sums over all targets, as no target_filter is added, and over all accounts when mt_account is
// empty.
double zorbex_mt_database::CostsSave(const text& mt_account) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return 0;
    text out;
    const bool ok = mt_account.empty()
                        ? select_single_str(text("SELECT sum(costs_diff) FROM executions"), out, text("#"), true)
                        : select_single_str_bound(text("SELECT sum(costs_diff) FROM executions WHERE mt_account=?"),
                                                  sql_params{mt_account}, out, text("#"), true);
    // "#" is the fallback text that marks a missing value. A failed query and a sum without a
    // value both end as 0, so the caller cannot tell them apart.
    return ok && out.str() != "#" ? to_real(out) : 0;
}

int zorbex_mt_database::ticket_to_order_status(const text& ticket, bool force_close) {
    const int target = current_target();
    // A known status is answered from the cache without taking db_lock_ or opening the file.
    if (int s = cached_status(target, ticket)) return s;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (ticket.empty() || !open_db()) return 0;
    sql_params p{ticket};
    const text sql("SELECT orderstatus FROM orders WHERE ticket=?" + target_filter(p).str());
    text out;
    // 0 is also the answer when the query fails or the ticket has no row for the current target.
    if (!select_single_str_bound(sql, p, out, text("#"), force_close) || out.str() == "#") return 0;
    const int status = static_cast<int>(std::strtol(out.c_str(), nullptr, 10));
    // Later calls for this ticket are then served from the cache, except for status 0, which reads
    // as unknown and is looked up again.
    cache_status(target, ticket, status);
    return status;
}

int zorbex_mt_database::ticketi_to_order_status(uint64_t ticket) {
    return ticket == 0 ? 0 : ticket_to_order_status(text(std::to_string(ticket)), false);
}

// On false, is_sell and size keep whatever the caller had in them.
bool zorbex_mt_database::get_ticket_info(uint64_t ticket, bool& is_sell, int& size) {
    if (ticket == 0) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    sql_params p{std::to_string(ticket)};
    const text sql("SELECT action,ordersize FROM orders WHERE ticket=?" + target_filter(p).str());
    std::map<int, text> row;
    if (!select_row_bound(row, sql, p, false)) return false;
    // The map is keyed by column position: 0 is action, 1 is ordersize. The comparison ignores
    // case, and any action other than SELL is reported as not a sell.
    is_sell = ::strcasecmp(row[0].c_str(), "SELL") == 0;
    size = static_cast<int>(std::strtol(row[1].c_str(), nullptr, 10));
    return true;
}

std::optional<double> zorbex_mt_database::signed_sum(const std::vector<sum_part>& parts) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return std::nullopt;
    std::optional<double> total = 0.0;
    for (const auto& part : parts) {
        // A copy, because target_filter appends the target to it and the part itself is const.
        sql_params params = part.params;
        text out;
        if (!select_single_str_bound(text(part.sql + target_filter(params).str()), params, out, text(""), false)) {
            // A partial sum would look like a real position: with buys of 10 read and the sells
            // query failed, the caller gets no value instead of 10.
            total.reset();
            break;
        }
        *total += part.sign * to_real(out);
    }
    auto_close(false);
    return total;
}

std::optional<double> zorbex_mt_database::sum_signed_filled_shares_posid(uint64_t position_id, bool) {
    if (position_id == 0) return 0.0;
    const char* sql = "SELECT sum(filled) FROM orders WHERE positionid=? AND action=?";
    const std::string id = std::to_string(position_id);
    // Buys and sells are summed by separate queries, since order rows hold their direction as
    // text: filled buys of 7 and sells of 3 give 4.
    return signed_sum({{sql, {id, "BUY"}, 1}, {sql, {id, "SELL"}, -1}});
}

std::optional<double> zorbex_mt_database::sum_signed_filled_shares_ticket(uint64_t ticket, bool) {
    if (ticket == 0) return 0.0;
    const char* sql = "SELECT sum(filled) FROM orders WHERE ticket in (?,?,?,?) AND action=?";
    // sells is copied before the action is added, so each list ends with four tickets and one
    // action. The legs count too: ticket 5 bought 10 and its leg 5_s sold 4, which gives 6.
    sql_params buys = ticket_family(ticket), sells = buys;
    buys.push_back("BUY");
    sells.push_back("SELL");
    return signed_sum({{sql, buys, 1}, {sql, sells, -1}});
}

std::optional<double> zorbex_mt_database::sum_signed_filled_shares_posid_exec(uint64_t position_id, bool) {
    if (position_id == 0) return 0.0;
    // One query is enough here, as side already carries the sign of each execution.
    return signed_sum(
        {{"SELECT sum(shares*side) FROM executions WHERE positionid=?", {std::to_string(position_id)}, 1}});
}

// Includes the executions of the derived legs, through the same four tickets as the order sum.
std::optional<double> zorbex_mt_database::sum_signed_filled_shares_ticket_exec(uint64_t ticket, bool) {
    if (ticket == 0) return 0.0;
    return signed_sum(
        {{"SELECT sum(shares*side) FROM executions WHERE ticket in (?,?,?,?)", ticket_family(ticket), 1}});
}

std::optional<double> zorbex_mt_database::signed_shares_sum_executed_by_positionid(uint64_t position_id, bool buys,
                                                                                   bool sells) {
    if (position_id == 0 || (!buys && !sells)) return 0.0;
    // With one direction alone the shares are summed without their side, so sells come back
    // positive. For a buy of 8 and a sell of 3, both flags give 5, buys alone 8 and sells alone 3;
    // with neither flag the answer is 0 without a query.
    const char* sql = buys && sells ? "SELECT sum(shares * side) FROM executions WHERE positionid =?"
                      : buys        ? "SELECT sum(shares) FROM executions WHERE positionid =? AND side=1"
                                    : "SELECT sum(shares) FROM executions WHERE positionid =? AND side=-1";
    return signed_sum({{sql, {std::to_string(position_id)}, 1}});
}

// Returns -1 when an id is 0 or the file does not open, 0 when the statement fails and 1 when it
// ran, which includes the case that no row matched.
int zorbex_mt_database::mt5_update_posid_from_ticket(uint64_t ticket, uint64_t position_id, bool) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (ticket == 0 || position_id == 0 || !open_db()) return -1;
    sql_params p{std::to_string(position_id)};
    // The values follow the placeholders: the new position id first, then the four tickets, and
    // the target that target_filter adds last.
    for (auto& v : ticket_family(ticket)) p.push_back(v);
    // The condition positionid <= 0 limits the change to rows without a position id, so one that
    // is already assigned is not overwritten.
    const text sql("UPDATE orders SET positionid=? WHERE positionid <= 0 AND ticket in(?,?,?,?)" +
                   target_filter(p).str());
    return execute_bound(sql, p) == 0 ? 1 : 0;
}
