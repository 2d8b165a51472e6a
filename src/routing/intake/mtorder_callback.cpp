// The intakes of what the targets report: every order status and every fill reaches the order registry and is
// attributed to the copy it belongs to, an older order object when one exists, else the registry's row.
#include <any>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "LibIBKR/ib_copier_core/target_records.h"
#include "liball/std/log_qv.h"
#include "src/contracts/ib_text.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/evlog.h"
#include "src/core/main_log.h"
#include "src/core/order_target.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/qv_zorb_execution.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/globals/qv_global_order_statistics.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/intake/mtorder_intake.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/records/rejected.h"
#include "src/routing/links/target_access.h"
#include "src/routing/views/exec_view.h"
#include "src/routing/views/pending_view.h"
#include "src/routing/older_model/zorb_order_stack.h"

namespace {

using text = qv_mfc_str;

// Live-feed event kinds raised here.
constexpr int ev_execution_record = 8;
constexpr int ev_executions = 9;
constexpr int ev_orders = 10;

int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the intakes keep per uid beyond the global order-status table: the uids whose attribution line was written,
// the MetaTrader targets already told that their uids are not taken as floors, and the settled uids whose status
// and mark go after a day.
struct intake_state {
    std::mutex lock;
    std::function<int64_t()> now_ms = steady_now_ms;
    std::set<int64_t> attributed;
    std::set<int> high_uid_targets;
    std::deque<std::pair<int64_t, int64_t>> settled;  // (settled at, uid), oldest first
};

intake_state& state() {
    static intake_state s;
    return s;
}

bool is_settled_code(int code) { return code == 9 || code == 10 || code == 12; }

// Drops the status codes and attribution marks of uids settled over a day ago (when the table still holds their
// settled code: a later report would have replaced it); one line when any go.
void forget_settled(qv_type_to_type<long long, int>* table) {
    auto& s = state();
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const int64_t now = s.now_ms();
        while (!s.settled.empty() && now - s.settled.front().first >= routing::intake::settled_keep_ms) {
            const int64_t uid = s.settled.front().second;
            s.settled.pop_front();
            if (table) {
                qv_lock hold(*table);
                auto found = table->items.find(uid);
                if (found == table->items.end() || !is_settled_code(found->second)) continue;
                table->items.erase(found);
            }
            s.attributed.erase(uid);
            ++dropped;
        }
    }
    if (dropped > 0)
        zorbex_log::printa(core::main_log(), 4, "on_core_order_status", false,
                           "[ORDERS] %zu order(s) settled over a day ago left the order-status table", dropped);
}

void record_status_code(int64_t uid, int code) {
    const auto table = mtorder_links::globals()->order_status_table();
    if (table) table->add(uid, code);
    if (is_settled_code(code)) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        s.settled.emplace_back(s.now_ms(), uid);
    }
    forget_settled(table.get());
}

bool first_attribution(int64_t uid) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.attributed.insert(uid).second;
}

// "BOT" after upper-casing and trimming blanks, tabs, carriage returns and line feeds.
bool side_is_buy(const std::string& side) {
    size_t b = 0, e = side.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(side[b])) ++b;
    while (e > b && blank(side[e - 1])) --e;
    if (e - b != 3) return false;
    return std::toupper(static_cast<unsigned char>(side[b])) == 'B' &&
           std::toupper(static_cast<unsigned char>(side[b + 1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(side[b + 2])) == 'T';
}

// The MetaTrader price the source's order stack records for the position id (a record is made when missing);
// 0.0 when the source has no stack any more.
double recorded_mt_price(const mtorder_source& source, uint64_t position_id) {
    const auto stack = source.order_stack();
    return stack ? stack->price_diffs().mt_price(position_id) : 0.0;
}

text unsigned_text(int64_t raw) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(raw));
    return text(buf);
}

// The target's position in the contract for the account (every account when empty), summed over its rows; the
// largest finite double while no target manager is installed (unknown, so no position counts as flat).
double position_after(int target_id, int64_t conid, const std::string& account) {
    const auto* tm = routing::target_manager();
    if (!tm) return std::numeric_limits<double>::max();
    double sum = 0;
    for (const auto& p : tm->positions(target_id))
        if (p.con_id == conid && (account.empty() || p.account == account)) sum += p.position;
    return sum;
}

// Whether the intake goes on after the registry booked a report: not while the registry holds it until its send is
// booked, nor for another target's order (the registry wrote the line).
bool goes_on(routing::report_outcome outcome) {
    return outcome != routing::report_outcome::kept && outcome != routing::report_outcome::foreign &&
           outcome != routing::report_outcome::superseded;
}

// ---- order status ----------------------------------------------------------------------------------------------

bool status_on_older_order(const zorbex::order_event& e, int code, const mt_ib_order::ptr& order) {
    order->perm_id = static_cast<int>(e.perm_id);
    order->fa_applied = true;
    const auto source = order->pinstance();
    order->UpdateOrderStatus(code, order->perm_id, static_cast<int>(e.filled), static_cast<int>(e.remaining));
    if (const auto log = core::main_log(); log && log->log_level() >= 3)
        order->log_me(text("[IN]    "), text(), 3, text());
    if (!source) return true;
    const auto stack = source->order_stack();
    if (code == mt_ib_order::st_filled) {
        order->remaining = 0;
        if (stack) stack->cancel_attachment_pendant(order);
    }
    if (code == mt_ib_order::st_filled || code == mt_ib_order::st_cancelled) {
        if (stack) stack->ReleaseOrderToDeleted(order, code);
    } else if (code == mt_ib_order::st_invalid) {
        order->last_error(text(e.why_held));
        if (stack) stack->ReleaseOrderToDeleted(order, code);
    }
    return true;
}

void status_on_registry_row(const zorbex::order_event& e) {
    routing::order_row row;
    if (!routing::registry().find_uid(e.uid, row)) return;
    if (first_attribution(e.uid))
        routing::log_target_v(e.target_id, 3, "on_core_order_status",
                              "order %lld attributed via the order database: target=%d ticket=%lld role=%s status=%s - "
                              "no order object exists and none is invented",
                              static_cast<long long>(e.uid), row.target_id, static_cast<long long>(row.ticket),
                              row.role.c_str(), e.status.c_str());
    row.status = e.status;
    core::trading::pending_upsert(row);
    core::notify_with<routing::order_row>(ev_orders, row, 0);
}

// From the registry's booking on: what a status held before its send was booked runs again from here, with the
// arrival number the registry gave it (0 for a status as reported).
bool status_from_registry(const zorbex::order_event& e, routing::keep_rule rule, uint64_t held_arrival = 0) {
    routing::status_report r;
    r.target_id = e.target_id;
    r.uid = e.uid;
    r.status = e.status;
    r.filled = e.filled;
    r.remaining = e.remaining;
    r.lmt = e.lmt_price;
    r.aux = e.aux_price;
    r.perm_id = e.perm_id;
    r.order_id = e.order_id;
    r.held_arrival = held_arrival;
    if (!goes_on(routing::registry().on_open_order(r, std::any(e), rule))) return false;

    const std::string& s = e.status;
    if (s == "Submitted" || s == "ApiPending" || s == "PreSubmitted" || s == "PendingSubmit")
        routing::reject_clear(e.target_id, e.uid);
    const int code = ib_text::order_status_from_string(gtstring<char>(s));
    record_status_code(e.uid, code);

    core::order_target_scope scope(e.target_id);
    if (const auto order = resolve_order_by_origin(e.uid, e.origin, e.target_id))
        return status_on_older_order(e, code, order);
    status_on_registry_row(e);
    return false;
}

// ---- executions ------------------------------------------------------------------------------------------------

// What a fill's record takes from where the fill is attributed: the copy's order object or its order-book row.
struct fill_owner {
    text mt_symbol;
    uint64_t position_id = 0;
    uint64_t ticket = 0;  // for the trail line's context
    text ticket_text;     // an order object's ticket unsigned, a row's signed
    text category;
    int64_t conid = 0;
    int target_id = 0;
    int trail_target = 0;  // the trail line's target: the reporting one for an order object, the row's for a row
    text source_label;     // an order object's source only
};

// The fill's record at its source: the execution statistics, the source's orders database and the closed position,
// and, when the database took the record (a new execution id), the trail line `trail` writes, the execution log,
// the executions view and event 9. `corrects`: the execution id of the older version the registry replaced with
// this fill (a broker's correction), whose record the database and the view replace too; empty for a new execution.
void book_fill(const zorbex::execution_event& e, mtorder_source& source, const fill_owner& owner,
               const std::string& corrects,
               const std::function<void(const qv_zorb_execution&, const evlog::ctx&)>& trail) {
    auto r = std::make_shared<qv_zorb_execution>();
    r->uid = e.uid;
    r->execid = text(e.exec_id);
    r->ib_symbol = text(e.symbol);
    r->buy = side_is_buy(e.side);
    r->price = e.price;
    r->shares = static_cast<int>(e.shares);
    r->mt_version = source.mt_version();
    r->account = text(e.account);
    r->time = text(e.time);
    r->mt_account = source.mt_account();
    r->factor = 1.0;
    r->mt_symbol = owner.mt_symbol;
    r->positionid = owner.position_id;
    r->ticket = owner.ticket_text;
    r->category = owner.category;
    r->source_label = owner.source_label;
    r->mt_price = recorded_mt_price(source, r->positionid);
    r->conid = static_cast<int>(owner.conid);
    r->target_id = owner.target_id;
    r->position_after = position_after(e.target_id, owner.conid, e.account);
    if (const auto stats = mtorder_links::globals()->order_statistics()) stats->add_execution(r);

    const auto db = source.dbhandler();
    const text replaces(corrects);
    const bool written = db && db->execution2db(r.get(), false, replaces);
    if (r->positionid != 0 && r->position_after == 0.0) source.addPosidClosed(r->positionid);
    if (!written) return;
    if (evlog::enabled())
        trail(*r, evlog::ctx{source.log_name().str(), owner.trail_target, owner.ticket, owner.position_id, e.uid,
                             e.order_id});
    source.log_execution(r, replaces);
    insert_execution_row(r, corrects);
    core::notify(ev_executions, 0, 0);
}

bool execution_on_older_order(const zorbex::execution_event& e, const mt_ib_order::ptr& order,
                              const std::shared_ptr<mtorder_source>& source, const std::string& corrects) {
    fill_owner owner;
    owner.mt_symbol = order->mt_symbol;
    owner.position_id = order->position_id;
    owner.ticket = order->ticket;
    owner.ticket_text = unsigned_text(static_cast<int64_t>(order->ticket));
    owner.category = mt_ib_order::order_category(order->category);
    owner.conid = order->contract_uid(false);
    owner.target_id = order->target_index;
    owner.trail_target = e.target_id;
    owner.source_label = source->source_label();
    book_fill(e, *source, owner, corrects, [&](const qv_zorb_execution& r, const evlog::ctx& where) {
        evlog::ev(evlog::FILL, where, "on_core_execution", "{} {} {}@{:.5f} acct={} exec={} pos_after={}",
                  r.buy ? "BOT" : "SLD", e.symbol, r.shares, e.price, e.account, e.exec_id, r.position_after);
    });
    return true;
}

bool execution_on_registry_row(const zorbex::execution_event& e, bool order_without_source,
                               const std::string& corrects) {
    routing::order_row row;
    if (!routing::registry().find_uid(e.uid, row)) {
        if (evlog::enabled())
            evlog::ev(e.from_request ? evlog::FILL : evlog::ERROR,
                      evlog::ctx{"", e.target_id, static_cast<uint64_t>(e.origin.ticket),
                                 static_cast<uint64_t>(e.origin.position_id), e.uid, e.order_id},
                      "on_core_execution", "{} - {} {} {}@{:.5f} acct={} exec={} src={} role={} ({})",
                      e.from_request ? "FILL replayed on connect, order no longer in memory" : "FILL NOT ATTRIBUTABLE",
                      e.side, e.symbol, e.shares, e.price, e.account, e.exec_id, e.origin.source_id,
                      e.origin.role.empty() ? std::string("-") : e.origin.role,
                      order_without_source ? "order has no source instance" : "no order for this uid");
        if (!e.from_request)
            routing::log_target_v(
                e.target_id, 1, "on_core_execution",
                "[FILL UNATTRIBUTED] uid=%lld target=%d %s %s %.0f@%.5f acct=%s exec=%s - a LIVE fill "
                "that is ours by OrderRef, but its order cannot be resolved; it is NOT booked to a "
                "source order.",
                static_cast<long long>(e.uid), e.target_id, e.side.c_str(), e.symbol.c_str(), e.shares, e.price,
                e.account.c_str(), e.exec_id.c_str());
        return false;
    }
    if (row.source_id == 0) {
        if (evlog::enabled())
            evlog::ev(evlog::FILL, evlog::ctx{"", e.target_id, 0, 0, e.uid, e.order_id}, "on_core_execution",
                      "{} {} {}@{:.5f} acct={} exec={} role={} (closed by this copier, no source order)", e.side,
                      e.symbol, e.shares, e.price, e.account, e.exec_id, row.role);
        return true;
    }
    // The row holds the source's raw instance hash as int64; the source registry knows it in unsigned decimal.
    const auto source = mtorder_links::globals()->mtinstance_hash_to_instance(unsigned_text(row.source_id));
    if (!source) {
        if (evlog::enabled())
            evlog::ev(evlog::FILL,
                      evlog::ctx{"", e.target_id, static_cast<uint64_t>(row.ticket), static_cast<uint64_t>(row.posid),
                                 e.uid, e.order_id},
                      "on_core_execution", "{} {} {}@{:.5f} acct={} exec={} role={} (order book, SOURCE GONE)", e.side,
                      e.symbol, e.shares, e.price, e.account, e.exec_id, row.role);
        return true;
    }
    fill_owner owner;
    owner.mt_symbol = text(row.symbol);
    owner.position_id = static_cast<uint64_t>(row.posid);
    owner.ticket = static_cast<uint64_t>(row.ticket);
    char ticket[32];
    std::snprintf(ticket, sizeof ticket, "%lld", static_cast<long long>(row.ticket));
    owner.ticket_text = text(ticket);
    owner.category = mt_ib_order::order_category(order_ref_category(e.origin.custom));
    owner.conid = row.conid;
    owner.target_id = row.target_id;
    owner.trail_target = row.target_id;
    book_fill(e, *source, owner, corrects, [&](const qv_zorb_execution& r, const evlog::ctx& where) {
        evlog::ev(evlog::FILL, where, "on_core_execution",
                  "{} {} {}@{:.5f} acct={} exec={} role={} pos_after={} (order book)", e.side, e.symbol, e.shares,
                  e.price, e.account, e.exec_id, row.role, r.position_after);
    });
    return true;
}

// From the registry's booking on: what a fill held before its send was booked runs again from here.
bool execution_from_registry(const zorbex::execution_event& e, routing::keep_rule rule) {
    routing::fill_report f;
    f.target_id = e.target_id;
    f.exec_id = e.exec_id;
    f.versioned_id = e.versioned_id;
    f.uid = e.uid;
    f.shares = e.shares;
    f.price = e.price;
    f.account = e.account;
    std::string corrects;
    if (!goes_on(routing::registry().on_fill(f, std::any(e), rule, &corrects))) return false;
    if (const auto stats = mtorder_links::globals()->order_statistics();
        stats && stats->execution_detected(text(e.exec_id)))
        return true;

    core::order_target_scope scope(e.target_id);
    const auto order = resolve_order_by_origin(e.uid, e.origin, e.target_id);
    if (order)
        if (const auto source = order->pinstance()) return execution_on_older_order(e, order, source, corrects);
    return execution_on_registry_row(e, order != nullptr, corrects);
}

// A broker error that came before any copy held its order id: a refusal of the copy that took the id since, or,
// when none did in time, an error of no copy.
void error_from_registry(const routing::error_report& e, bool expired) {
    routing::order_row row;
    if (!expired && routing::registry().find_uid(e.uid, row)) routing::reject_booked(row, e.code, e.message);
    else routing::reject_unbooked(e.target_id, e.order_id, e.code, e.message);
}

// A report the registry held, back on the core thread: the rest of its intake runs once. An expired one may not be
// held again, so that it is reported as not attributable.
void run_handed_back(const routing::held_report& h) {
    const auto rule = h.expired ? routing::keep_rule::never : routing::keep_rule::replayed;
    if (const auto* err = std::get_if<routing::error_report>(&h.report)) {
        error_from_registry(*err, h.expired);
    } else if (const auto* e = std::any_cast<zorbex::order_event>(&h.context)) {
        const auto* held = std::get_if<routing::status_report>(&h.report);
        status_from_registry(*e, rule, held ? held->held_arrival : 0);
    } else if (const auto* x = std::any_cast<zorbex::execution_event>(&h.context)) {
        execution_from_registry(*x, rule);
    }
}

}  // namespace

bool mt_ib_order::on_core_order_status(const zorbex::order_event& e) {
    if (evlog::enabled())
        evlog::ev(evlog::WIRE_IN, evlog::ctx{"", e.target_id, 0, 0, e.uid, e.order_id}, "on_core_order_status",
                  "status={} filled={} remaining={} lmt={:.5f} aux={:.5f} acct={}", e.status, e.filled, e.remaining,
                  e.lmt_price, e.aux_price, e.account);
    if (e.uid < 1) return false;
    routing::loadtest_reply(e.uid);
    return status_from_registry(e, routing::keep_rule::may_keep);
}

bool mt_ib_order::on_core_execution(const zorbex::execution_event& e) {
    if (e.exec_id.empty() || e.uid < 1) return false;
    return execution_from_registry(e, routing::keep_rule::may_keep);
}

std::shared_ptr<mt_ib_order> resolve_order_by_origin(int64_t uid, const zorbex::order_origin& origin,
                                                     int reporting_target) {
    routing::intake::seed_reported_uid(reporting_target, uid);
    const auto globals = mtorder_links::globals();
    if (auto order = globals->uid2order(uid)) return order;
    const int64_t ticket = origin.ticket > 0 ? origin.ticket : origin.position_id;
    if (origin.source_id == 0 || ticket == 0) return nullptr;
    const text source = unsigned_text(origin.source_id);
    const text ticket_text =
        mt_ib_order::ticket_str(static_cast<uint64_t>(ticket), order_ref_category(origin.custom), 0);
    auto order = globals->ticket2order(ticket_text, source);
    if (!order) return nullptr;
    if (order->uid == uid) {
        zorbex_log::printa(core::main_log(), 4, "resolve_order_by_origin", true,
                           "order %lld attributed via OrderRef: source=%s ticket=%s", static_cast<long long>(uid),
                           source.c_str(), ticket_text.c_str());
        return order;
    }
    zorbex_log::printa(core::main_log(), 4, "resolve_order_by_origin", true,
                       "order %lld ignored: ticket %s now belongs to uid %lld - this status is a superseded order's",
                       static_cast<long long>(uid), ticket_text.c_str(), static_cast<long long>(order->uid));
    return nullptr;
}

int order_ref_category(const std::string& t) {
    if (t.size() < 4) return 0;
    static const char key[] = "\"k\":";
    size_t at = std::string::npos;
    for (size_t i = t.find('"'); i != std::string::npos && i + 4 <= t.size(); i = t.find('"', i + 1))
        if (t.compare(i, 4, key) == 0) {
            at = i;
            break;
        }
    if (at == std::string::npos) return 0;
    std::string rest = t.substr(at + 4);
    if (!rest.empty() && rest.front() == '"') rest.erase(0, 1);
    return static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
}

void insert_execution_row(std::shared_ptr<qv_zorb_execution> record, const std::string& replaces) {
    core::trading::exec_append(record, replaces);
    core::notify_with<std::shared_ptr<qv_zorb_execution>>(ev_execution_record, std::move(record), 0);
}

namespace routing::intake {

void seed_reported_uid(int target_id, int64_t uid) {
    auto* tm = routing::target_manager();
    if (!tm || uid <= 0) return;
    if (tm->ext(target_id)) {
        const long long end = tm->uid_block_end();
        if (end <= 0 || uid >= end) {
            auto& s = state();
            bool first = false;
            {
                std::lock_guard<std::mutex> g(s.lock);
                first = s.high_uid_targets.insert(target_id).second;
            }
            if (first)
                routing::log_target_v(target_id, 2, "resolve_order_by_origin",
                                      "[UID] the MetaTrader target reports uid %lld, at or beyond the end of the uid "
                                      "block in use (%lld) - such uids are not taken as a floor for new uids",
                                      static_cast<long long>(uid), end);
            return;
        }
    }
    tm->seed_uid_at_least(uid);
}

void install_report_handback(std::function<void(std::function<void()>)> post) {
    if (!post) post = [](std::function<void()> fn) { core::post_to_core(std::move(fn)); };
    registry().set_report_handback(
        [post = std::move(post)](held_report h) { post([h = std::move(h)] { run_handed_back(h); }); });
}

void remove_report_handback() { registry().set_report_handback(nullptr); }

void set_clock(std::function<int64_t()> now_ms) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.now_ms = now_ms ? std::move(now_ms) : std::function<int64_t()>(steady_now_ms);
    s.settled.clear();
    s.attributed.clear();
    s.high_uid_targets.clear();
}

}  // namespace routing::intake
