// Order sending: one queued command becomes an order at its target (placed, or a modification of the live one), a
// withdrawal, or a close sized from what the copier really holds there. Runs on the send thread that owns the
// target; for one target these never run in parallel.
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/evlog.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/run/app_state_view.h"
#include "src/routing/planner/close_size.h"
#include "src/routing/planner/execution_size.h"
#include "src/routing/run/executor.h"
#include "src/routing/run/send_clock.h"
#include "src/routing/loadtest/loadtest.h"
#include "src/routing/planner/order_attrs.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/registry/recorded_place.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/target_access.h"

namespace routing {

namespace {

// No target manager: the facade is not there, so nothing can be sent.
constexpr int k_no_manager = -12;
// The target manager does not know the uid.
constexpr int k_uid_unknown = -20;
constexpr int64_t k_close_wait_ms = 500;
// A close that would send nothing while one of those cancels is still unanswered waits on for the answer up to this
// long: when the broker fills the order instead of cancelling it (a fill still in flight, or booked late on a busy
// copier), a close skipped at 500 ms would leave the copy open at the target.
constexpr int64_t k_close_hold_ms = 30000;

// The registry's word for an entry.
const char* const k_entry = role_word(order_role::entry);

int category_of(order_role r) {
    switch (r) {
        case order_role::stop_loss: return 6;
        case order_role::take_profit: return 5;
        case order_role::exit: return 3;
        default: return 1;
    }
}

// Halves away from zero; a price of 0 or less, or a tick of 0 or less (a contract without one), is left as it is.
double to_tick(double price, double tick) { return price > 0 && tick > 0 ? std::round(price / tick) * tick : price; }

// The connector's allocation: an FA group (type 1) or an account; nothing when it names none.
void allocate(const executor::allocation& a, zorbex::order_request& req) {
    if (a.name.empty()) return;
    if (a.type != 1) {
        req.account = a.name.str();
        return;
    }
    req.fa_group = a.name.str();
    req.fa_method = a.method.empty() ? std::string("NetLiq") : a.method.str();
    if (::strcasecmp(req.fa_method.c_str(), "PctChange") == 0) {
        char pct[32];
        std::snprintf(pct, sizeof pct, "%g", a.pct);
        req.fa_percentage = pct;
    }
}

// How long a close that a position report would cut or skip waits for the positions to be asked anew.
constexpr int k_positions_renew_ms = 3000;
// How recently an order of the target in the contract must have been sent or changed for a fill of it to be taken
// as possibly in flight (in the broker's figure, not yet booked): a market order fills within moments; a stop that
// has rested longer unchanged is not waited for.
constexpr int64_t k_fill_in_flight_ms = 5000;

// The signed size this copy's close may send (0: nothing) when the account holds `broker` and the copier's copies
// hold `ours` there, this copy's `size` among them: what the account holds on this copy's side beyond the others.
int64_t cut_to_account(int64_t size, double broker, int64_t ours) {
    const double mine = broker - static_cast<double>(ours - size);
    if (size > 0) return static_cast<int64_t>(std::clamp(std::trunc(mine), 0.0, static_cast<double>(size)));
    return static_cast<int64_t>(std::clamp(std::trunc(mine), static_cast<double>(size), 0.0));
}

// What the rows (a snapshot's or the target manager's, each naming the contract id its own way) hold of the contract
// in the account.
template <typename Rows, typename Conid>
double account_position(const Rows& rows, const std::string& account, int64_t conid, Conid conid_of) {
    double held = 0;
    for (const auto& p : rows)
        if (p.account == account && conid_of(p) == conid) held += p.position;
    return held;
}

struct account_check {
    int64_t size = 0;         // the signed size to send (0: nothing)
    int64_t from = 0;         // the signed size it was weighed from (read again when the positions were asked anew)
    bool checked = false;     // the broker's figure decided
    double broker = 0;        // the account's position that decided
    int64_t others = 0;       // the other copies' net in the account
    bool asked_anew = false;  // the positions were asked anew first; `reported`: what the report before said
    double reported = 0;
    bool would_wait = false;  // they were to be asked anew, which the caller may not wait for: nothing decided
};

// What an IB close may still close: an IB account nets every copy of a contract (other sources, a hedging
// source's two sides, a manual position), and the copier's own fills may be stale when the position was closed
// elsewhere. Only when a position report newer than the last fill booked in the account shows the broker
// disagreeing with the copier's own net over all sources is the close cut to what the account holds on this copy's
// side beyond the other copies' net. Positions come on their own connection, so a report that reached the copier
// after the last fill may still be older than it: before such a report cuts or skips a close, the positions are
// asked anew and the answer decides (a target that cannot be asked keeps the report's figure). Fills booked while
// that answer is waited for (another close under this copy's key) change what this copy holds: the size is then
// taken anew from size_now, which reads the book as it stands.
// The figures are weighed only while the copier's own are settled: with an order of the target in the contract sent
// or changed moments ago and still able to fill (other than this close), the report may hold fills the copier has
// not booked yet, and weighed so it skipped closes of copies the account still held (another position's close had
// filled at the broker moments before).
// An account that other targets copy into too is left unchecked as well: its position nets their copies, whose
// fills in flight no close waits for, and a hedging source's other side at another target cancels this copy out
// in the account's figure.
account_check broker_checked_size(int target, int64_t conid, const std::string& account, int64_t size,
                                  const std::function<int64_t()>& size_now, int64_t ticket, const std::string& role,
                                  bool may_wait) {
    account_check out;
    out.size = size;
    out.from = size;
    if (account.empty() || conid <= 0 || registry().account_shared(target, conid, account) ||
        registry().fills_in_flight(target, conid, account, ticket, role, k_fill_in_flight_ms))
        return out;
    const qvsnap::snapshot& snap = qvsnap::of(target);
    int64_t last_fill_ms = 0;
    int64_t ours = registry().net_filled_in_account(target, conid, account, last_fill_ms);
    if (snap.positions_ms() == 0 || snap.positions_ms() <= last_fill_ms) return out;
    double broker = account_position(snap.positions(), account, conid, [](const auto& p) { return p.contract_id; });
    if (std::fabs(broker - static_cast<double>(ours)) < 0.5) return out;
    if (cut_to_account(size, broker, ours) != size) {
        if (!may_wait) {
            out.would_wait = true;
            return out;
        }
        zorbex::target_manager* tm = target_manager();
        if (tm && tm->renew_positions(target, k_positions_renew_ms)) {
            out.asked_anew = true;
            out.reported = broker;
            broker = account_position(tm->positions(target), account, conid, [](const auto& p) { return p.con_id; });
            ours = registry().net_filled_in_account(target, conid, account, last_fill_ms);
            size = size_now();
            out.from = size;
            if (std::fabs(broker - static_cast<double>(ours)) < 0.5) {
                out.size = size;
                out.broker = broker;
                return out;
            }
        }
    }
    out.checked = true;
    out.broker = broker;
    out.others = ours - size;
    out.size = cut_to_account(size, broker, ours);
    return out;
}

// Whether the target holds nothing that a protective leg on the side of `leg` protects: its position holds no net,
// nor do the source's copies hold one in the contract on that side (the net position's leg protects theirs).
bool nothing_to_protect(const command& leg, int64_t source_id, int64_t conid) {
    const int target = leg.key.target;
    if (registry().net_filled(target, static_cast<int64_t>(leg.posid)) != 0) return false;
    const int32_t net = registry().net_filled_by_source(target, source_id, conid);
    return leg.is_buy ? net >= 0 : net <= 0;
}

// A MetaTrader target whose terminal took no line (none bound, or its connection gone before its close came
// through) answers ext_not_taken: nothing reached the broker. The command stays first in its queue and goes once the
// terminal is back, as one that came a moment later would have: taken as refused it was lost, a close left the
// copy open and a cancel left the order working.
// Said once here, under the instruction's name.
bool not_taken(zorbex::target_manager* tm, int target, long long rc, const std::shared_ptr<qv_log>& log,
               const char* function, const char* what, const command& c) {
    if (rc != zorbex::ext_not_taken || !tm || !tm->ext(target)) return false;
    zorbex_log::printa(log, 2, function, false,
                       "[EXEC] %s %s target=%s: no terminal took it - held in the queue until the terminal is back (%s)",
                       what, c.key.id.str(), target_tag(target), c.why);
    return true;
}

}  // namespace

bool executor::send_direct(item& it, const std::shared_ptr<zorb_contract>& contract) {
    const command& c = it.cmd;
    const int target = c.key.target;
    const auto ticket = static_cast<int64_t>(c.key.id.ticket);
    const char* role = role_word(c.key.id.role);
    const auto log = source_->logger();

    const int64_t started = loadtest_now_us();
    order_row row;
    bool found = false;
    const bool live = working_under_key(c, row, &found);
    loadtest_stage(stage::lookup, loadtest_now_us() - started);
    if (!(c.qty > 0 || (found && c.kind == command_kind::modify))) {
        zorbex_log::printa(log, 2, "send_direct", false,
                           "[EXEC] %s target=%s: size 0 and no existing order - not sent (%s)", c.key.id.str(),
                           target_tag(target), c.why);
        return true;
    }

    zorbex::order_request req;
    if (contract) {
        req.symbol = contract->symbol().str();
        req.sec_type = contract->sectype().str();
        req.exchange = contract->exchange().str();
        req.currency = contract->currency().str();
    } else {
        req.symbol = c.symbol;
        req.sec_type = "MT";
    }
    if (contract) placed_with(c, it.alloc, live ? &row : nullptr, contract->uidc());
    const int64_t parent_uid = live           ? row.parent_uid
                               : c.has_parent ? registry().parent_uid_of(target, static_cast<int64_t>(c.parent.ticket))
                                              : 0;
    if (!live && c.has_parent && parent_uid <= 0) {
        // Its parent never went out (dropped unsent, or refused): alone the leg would open a position.
        it.recorded.after_event_trail();
        zorbex_log::printa(log, 1, "send_direct", false,
                           "[EXEC] %s target=%s: its parent order was never placed - not sent (%s)", c.key.id.str(),
                           target_tag(target), c.why);
        return true;
    }
    if (!live && !c.has_parent && protective(c.key.id.role)) {
        // A leg that names no parent (an IB target's legs over the source's book) protects what its position holds
        // or its working entry is to hold. Its entry refused there, unfilled, alone it opens a position when it
        // fires. An entry queued ahead of it in the same event has gone out by now: the queue sends in order.
        command entry;
        entry.key = {target, {c.key.id.ticket, order_role::entry}};
        order_row entry_row;
        const int64_t conid = contract ? contract->uidc() : it.conid;
        if (!working_under_key(entry, entry_row) &&
            nothing_to_protect(c, static_cast<int64_t>(source_->mtinstance_hash()), conid)) {
            it.recorded.after_event_trail();
            zorbex_log::printa(log, 1, "send_direct", false,
                               "[EXEC] %s target=%s: its entry does not work and its position holds nothing - not "
                               "sent (%s)",
                               c.key.id.str(), target_tag(target), c.why);
            return true;
        }
    }
    order_row sent = placement_row(it, contract.get(), parent_uid);
    req.con_id = sent.conid;
    req.lmt_price = sent.lmt;
    req.aux_price = sent.aux;
    req.action = sent.action;
    req.quantity = c.qty;
    req.order_type = sent.otype;
    req.tif = contract ? contract->tif().str() : std::string();
    if (contract) {
        mapping::order_defaults defaults;
        const bool found_defaults = c.order_default_id != 0 && mapping::db().is_open() &&
                                    mapping::db().assigned_defaults(0, c.order_default_id, defaults);
        const order_attrs attrs = choose_order_attrs(protective(c.key.id.role), found_defaults, defaults.tif,
                                                     defaults.outside_rth, req.tif, c.tif, c.outside_rth);
        req.tif = attrs.tif;
        req.outside_rth = attrs.outside_rth;
        req.display_size = c.algo.display_size;
        req.algo_strategy = c.algo.strategy;
        req.algo_params = c.algo.params;
        req.algo_id = c.algo.id;
    }
    req.transmit = c.transmit;
    req.source_id = static_cast<int64_t>(source_->mtinstance_hash());
    req.ticket = ticket;
    req.position_id = static_cast<int64_t>(c.posid);
    req.role = role;
    req.opens = c.opens;

    const auto oca = [&] {
        req.oca_group = source_->CreateOCAName(c.key.id.ticket).str();
        req.oca_type = 2;
    };
    req.parent_uid = parent_uid;
    if (protective(c.key.id.role) && (live ? row.parent_uid == 0 : !c.has_parent)) oca();
    if (contract) allocate(it.alloc, req);
    req.custom = fmt::format("{{\"k\":{}}}", category_of(c.key.id.role));

    zorbex::target_manager* tm = target_manager();
    const int64_t sending = loadtest_now_us(), sending_cpu = loadtest_thread_cpu_us();
    // The moment the target took the order, before the registry books it: where the load test has it leave, and
    // the moment of its trail line (written after the booking, when the broker's fill may be in the trail already).
    struct {
        int64_t us = 0, cpu_us = 0;
        std::chrono::system_clock::time_point at;
    } left;
    const auto took = [&left] {
        left.at = std::chrono::system_clock::now();
        left.us = loadtest_now_us();
        left.cpu_us = loadtest_thread_cpu_us();
    };
    int64_t uid = 0;
    if (live) {
        const int rc = tm ? tm->modify_order(target, row.uid, req) : k_no_manager;
        if (not_taken(tm, target, rc, log, "send_direct", "MODIFY", c)) return false;
        if (rc < 0) {
            zorbex_log::printa(log, 1, "send_direct", false, "[EXEC] MODIFY %s target=%s REFUSED rc=%d (%s) - not sent",
                               c.key.id.str(), target_tag(target), rc, c.why);
            return true;
        }
        took();
        uid = sent.uid = row.uid;
        registry().record_sent(sent);
    } else {
        // The row is on disk before the order leaves (recorded at submission when it is still this row), and
        // booked once the target took it.
        const long long rc = tm ? place_recorded(*tm, target, req, sent, &it.recorded, took) : k_no_manager;
        if (rc <= 0) {
            it.recorded.after_event_trail();
            // Its row was withdrawn: the next try records it again, under a uid of its own.
            if (not_taken(tm, target, rc, log, "send_direct", "PLACE", c)) return false;
            zorbex_log::printa(log, 1, "send_direct", false,
                               "[EXEC] PLACE %s target=%s REFUSED rc=%lld (%s) - not sent", c.key.id.str(),
                               target_tag(target), rc, c.why);
            return true;
        }
        uid = rc;
    }
    loadtest_stage(stage::send, left.us - sending);
    loadtest_stage(stage::send_cpu, left.cpu_us - sending_cpu);
    loadtest_wire_out(it.sample, uid, left.us);
    const int64_t booked = loadtest_now_us();
    it.recorded.after_event_trail();

    if (evlog::enabled())
        evlog::emit_at(
            evlog::WIRE_OUT, evlog::ctx{source_->log_name().str(), target, c.key.id.ticket, c.posid, uid, 0},
            "send_direct", left.at,
            // Made by the log thread: this thread may have the next target's order to send.
            [kind = c.kind == command_kind::modify   ? "MODIFY"
                    : c.kind == command_kind::cancel ? "CANCEL"
                                                     : "PLACE",
             action = std::move(req.action), type = std::move(req.order_type), qty = req.quantity, lmt = req.lmt_price,
             aux = req.aux_price, transmit = req.transmit, parent = req.parent_uid, why = c.why] {
                return fmt::format("{} {} {} qty={} lmt={:.5f} stp={:.5f} transmit={} parent={} ({})", kind, action,
                                   type, qty, lmt, aux, transmit ? 1 : 0, parent, why);
            });
    const int64_t done = loadtest_now_us();
    loadtest_stage(stage::trail, done - booked);
    loadtest_stage(stage::whole, done - started);
    return true;
}

bool executor::working_under_key(const command& c, order_row& row, bool* found) {
    const bool booked =
        registry().find(c.key.target, static_cast<int64_t>(c.key.id.ticket), role_word(c.key.id.role), row);
    if (found) *found = booked;
    return booked && row.uid > 0 && !registry().is_settled(row.uid);
}

namespace {

// The words of a row as texts made once: assigned from a literal, a text's length is measured and the copy goes the
// general way of a replacement, several times for every row.
const std::string& role_text(order_role r) {
    static const std::string words[] = {role_word(order_role::entry), role_word(order_role::stop_loss),
                                        role_word(order_role::take_profit), role_word(order_role::exit)};
    switch (r) {
        case order_role::stop_loss: return words[1];
        case order_role::take_profit: return words[2];
        case order_role::exit: return words[3];
        default: return words[0];
    }
}

const std::string& otype_text(int32_t order_type) {
    static const std::string words[] = {order_type_word(otype::mkt), order_type_word(otype::lmt),
                                        order_type_word(otype::stp), order_type_word(otype::stplmt)};
    switch (order_type) {
        case otype::lmt: return words[1];
        case otype::stp: return words[2];
        case otype::stplmt: return words[3];
        default: return words[0];
    }
}

const std::string& action_text(bool is_buy) {
    static const std::string buy = "BUY", sell = "SELL";
    return is_buy ? buy : sell;
}

}  // namespace

void executor::booked_terms(const command& c, const qv_mfc_str& symbol, order_row& r) {
    r.target_id = c.key.target;
    r.ticket = static_cast<int64_t>(c.key.id.ticket);
    copy_text(r.role, role_text(c.key.id.role));
    r.prev_ticket = static_cast<int64_t>(c.prev_ticket);
    r.posid = static_cast<int64_t>(c.posid);
    r.source_size = c.source_size;
    copy_text(r.action, action_text(c.is_buy));
    copy_text(r.otype, otype_text(c.order_type));
    r.osize = c.qty;
    r.lmt = c.lmt;
    r.aux = c.stp;
    std::string algo = algo_fingerprint(c.algo);
    if (r.algo != algo) r.algo = std::move(algo);
    copy_text(r.symbol, symbol.str());
    copy_text(r.traded_symbol, c.symbol);
}

executor::traded_contract executor::traded_of(const zorb_contract* contract) {
    if (!contract) return {};
    // The contract's id and tick in one take of its lock.
    const zorb_contract::id_and_tick t = contract->uidc_and_mintick();
    return {true, t.uidc, t.mintick};
}

executor::placing_source executor::placing_source_of() const {
    return {source_->mt_version(), static_cast<int64_t>(source_->mtinstance_hash())};
}

void executor::as_placement(const item& it, const traded_contract& traded, const placing_source& source,
                            int64_t parent_uid, order_row& r) {
    const command& c = it.cmd;
    r.src_type = source.src_type;
    r.source_id = source.source_id;
    r.parent_uid = parent_uid;
    r.conid = traded.known ? traded.uidc : it.conid;
    const double tick = traded.known ? traded.mintick : 0;
    r.lmt = to_tick(c.lmt, tick);
    r.aux = to_tick(c.stp, tick);
    if (traded.known) (it.alloc.type == 1 ? r.fa_group : r.account) = it.alloc.name.str();
    static const std::string pending = "PendingSubmit";
    r.status = pending;
}

order_row executor::placement_row(const item& it, const zorb_contract* contract, int64_t parent_uid) const {
    order_row r;
    booked_terms(it.cmd, it.symbol, r);
    as_placement(it, traded_of(contract), placing_source_of(), parent_uid, r);
    return r;
}

void executor::placed_with(const command& c, allocation& alloc, const order_row* live, int64_t conid) const {
    const allocation& connector = alloc;
    const int target = c.key.target;
    const bool to_group = connector.type == 1 && !connector.name.empty();
    // Whether a row names where its order went: its FA group, or its account. A row of an earlier version kept no
    // group: under a connector's group it may be a copy the group spread, which sits in accounts no row names.
    const auto names_where = [to_group](const std::string& group, const std::string& account, bool known) {
        return !group.empty() || (!account.empty() && (known || !to_group));
    };
    const auto known_under_group = [&](int64_t source_id) {
        return !to_group || registry().allocation_known_of_source(target, source_id, conid);
    };
    // The position's entry row: for an opening only while the position holds a net, which is asked first (a new
    // position's opening has none). Only where it went is read of it, not the whole row.
    order_registry::placed_where entry;
    const std::string* booked_group = nullptr;
    const std::string* booked_account = nullptr;
    std::string held;
    if (live && names_where(live->fa_group, live->account, live->allocation_known)) {
        booked_group = &live->fa_group;
        booked_account = &live->account;
    } else if ((!c.opens || registry().net_filled(target, static_cast<int64_t>(c.posid)) != 0) &&
               registry().where_of(target, static_cast<int64_t>(c.posid), k_entry, entry) &&
               names_where(entry.fa_group, entry.account, entry.allocation_known)) {
        booked_group = &entry.fa_group;
        booked_account = &entry.account;
    } else if (c.lookup_source != 0 && c.lookup_conid != 0) {
        // A close by source and contract (flatten) names no position: it closes this source's copies where they are.
        if (known_under_group(c.lookup_source))
            held = registry().sole_account_of_source(target, c.lookup_source, conid);
    } else if (c.opens && c.kind == command_kind::place && source_->source_kind() == routed_source::ibkr) {
        // An IBKR source exits with an order of its own: one against what its copies hold takes them back there.
        const auto source_id = static_cast<int64_t>(source_->mtinstance_hash());
        const int32_t net = registry().net_filled_by_source(target, source_id, conid);
        if ((c.is_buy ? net < 0 : net > 0) && known_under_group(source_id))
            held = registry().sole_account_of_source(target, source_id, conid);
    }
    // Another allocation than the connector's is only its group or account: no method, no percentage. Its texts
    // are given in the storage they have (the name kept when it is the connector's already).
    const auto booked = [&alloc](int type, const std::string& name) {
        alloc.type = type;
        copy_text(alloc.name.str(), name);
        alloc.method.str().clear();
        alloc.pct = 0.0;
    };
    if (booked_group && !booked_group->empty()) {
        // The group it went to, in the connector's way while the connector names that group still.
        if (to_group && *booked_group == connector.name.str()) return;
        booked(1, *booked_group);
        return;
    }
    if (booked_account) held = *booked_account;
    if (held.empty()) return;
    booked(0, held);
}

bool executor::run_cancel(item& it, tqueue& queue) {
    const command& c = it.cmd;
    const int target = c.key.target;
    const auto log = source_->logger();
    order_row row;
    // A row that was only planned (submit books every command, this cancel too) names no order at the target.
    if (!registry().find(target, static_cast<int64_t>(c.key.id.ticket), role_word(c.key.id.role), row) ||
        row.uid <= 0) {
        zorbex_log::printa(log, 4, "run_cancel", false,
                           "[EXEC] CANCEL %s target=%s: no such order - nothing to do (%s)", c.key.id.str(),
                           target_tag(target), c.why);
        return true;
    }
    zorbex::target_manager* tm = target_manager();
    const int rc = tm ? tm->cancel_order(target, row.uid) : k_no_manager;
    if (rc >= 0) {
        queue.pending_cancels.push_back(row.uid);
        if (evlog::enabled())
            evlog::emit(evlog::WIRE_OUT,
                        evlog::ctx{source_->log_name().str(), target, c.key.id.ticket, c.posid, row.uid, 0},
                        "run_cancel", fmt::format("CANCEL ({})", c.why));
        zorbex_log::printa(log, 3, "run_cancel", false, "[EXEC] CANCEL %s target=%s uid=%lld (%s)", c.key.id.str(),
                           target_tag(target), static_cast<long long>(row.uid), c.why);
    } else if (not_taken(tm, target, rc, log, "run_cancel", "CANCEL", c)) {
        return false;
    } else if (rc == k_uid_unknown && target_can_place_orders(target)) {
        const bool closed = registry().settle_not_at_broker(row.uid);
        zorbex_log::printa(log, 4, "run_cancel", false,
                           "[EXEC] CANCEL %s target=%s uid=%lld: the broker does not hold this order - nothing to "
                           "withdraw%s (%s)",
                           c.key.id.str(), target_tag(target), static_cast<long long>(row.uid),
                           closed ? ", the order book row is closed" : "", c.why);
    } else {
        zorbex_log::printa(log, 1, "run_cancel", false, "[EXEC] CANCEL %s target=%s uid=%lld REFUSED rc=%d (%s)",
                           c.key.id.str(), target_tag(target), static_cast<long long>(row.uid), rc, c.why);
    }
    return true;
}

bool executor::size_execution(item& it) {
    command& c = it.cmd;
    execution_key k;
    const app_state_view view(source_);
    const int64_t net = view.net_filled(c.key.target, c.posid);
    k.held = c.is_buy ? net : -net;
    // Only an order at the target takes the rest in: a row that is only planned is this command's, or one queued
    // before it that has gone out by now.
    order_row row;
    k.working = working_under_key(c, row);
    if (k.working) {
        k.osize = std::llround(row.osize);
        k.filled = std::llround(row.filled);
    }
    const int64_t size = execution_order_size(c.execution_total, k);
    const auto log = source_->logger();
    if (size <= 0) {
        zorbex_log::printa(log, 3, "size_execution", false,
                           "[EXEC] %s target=%s: holds and works for %lld of the %d its source order filled - nothing "
                           "sent (%s)",
                           c.key.id.str(), target_tag(c.key.target), static_cast<long long>(k.committed()),
                           c.execution_total, c.why);
        return false;
    }
    const int planned = c.qty;
    c.qty = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    if (c.qty != planned)
        zorbex_log::printa(log, 3, "size_execution", false,
                           "[EXEC] %s target=%s: size %d -> %d, to bring the copy to the %d its source order filled "
                           "(%s)",
                           c.key.id.str(), target_tag(c.key.target), planned, c.qty, c.execution_total, c.why);
    return true;
}

bool executor::cancels_settled(const tqueue& queue) {
    for (int64_t uid : queue.pending_cancels)
        if (!registry().is_settled(uid)) return false;
    return true;
}

bool executor::run_close(item& it, const std::shared_ptr<zorb_contract>& contract, tqueue& queue, bool may_wait) {
    command& c = it.cmd;
    const int target = c.key.target;
    const auto log = source_->logger();
    const int64_t now = send_clock::now_ms();
    if (it.close_deadline_ms == 0) it.close_deadline_ms = now + k_close_wait_ms;
    bool unanswered = false;
    for (int64_t uid : queue.pending_cancels) {
        if (registry().is_settled(uid)) continue;
        if (now < it.close_deadline_ms) return false;
        unanswered = true;
        if (!it.close_gave_up)
            zorbex_log::printa(log, 1, "run_close", false,
                               "[EXEC] close pos=%llu target=%s: the cancels are unanswered after 500ms - the close "
                               "is sized without them (a fill still in flight may be missing); with nothing to close "
                               "it waits for them up to 30s",
                               static_cast<unsigned long long>(c.posid), target_tag(target));
        it.close_gave_up = true;
        break;
    }
    const bool may_wait_on = unanswered && now < it.close_deadline_ms - k_close_wait_ms + k_close_hold_ms;

    // What the close closes as the book stands now (a view of its own: a view answers as the book stood when it
    // was first asked). `covered`: the position's working partial closes take all it holds.
    bool covered = false;
    const auto size_now = [&](bool say) {
        const app_state_view view(source_);
        const int64_t held = resolve_close_size(c, view);
        // The position's partial closes still working close their part when they fill (a queue held while the
        // target could not trade sends them just before this close): only what they leave is closed.
        int64_t size = beyond_working_closes(c, view, held);
        if (say) covered = held != 0 && size == 0;
        if (say && size != held)
            zorbex_log::printa(log, 3, "run_close", false,
                               "[EXEC] close pos=%llu target=%s: working partial closes of this position close %lld - "
                               "the close is cut from %lld to %lld",
                               static_cast<unsigned long long>(c.posid), target_tag(target),
                               static_cast<long long>(std::llabs(held) - std::llabs(size)),
                               static_cast<long long>(std::llabs(held)), static_cast<long long>(std::llabs(size)));
        // What the copy is to keep stays: only the net beyond it is closed.
        if (c.keep > 0) size = std::llabs(size) > c.keep ? size - (size > 0 ? c.keep : -c.keep) : 0;
        if (c.lookup_source == 0 || c.lookup_conid == 0 || size == 0) return size;
        // A close by source and contract (flatten) takes in every copy of the source there, so exits of those
        // copies still working would close the same quantity again: only what they leave is closed. The exit
        // under this command's own key is the one this command modifies, not another.
        const int64_t working = registry().working_exits_of_source(target, c.lookup_source, c.lookup_conid,
                                                                   static_cast<int64_t>(c.key.id.ticket));
        const int64_t left = size + working;
        const int64_t sized = (left > 0) == (size > 0) ? left : 0;
        if (say && sized != size)
            zorbex_log::printa(log, 3, "run_close", false,
                               "[EXEC] close pos=%llu target=%s: working exits of this source close %lld - the close "
                               "is cut from %lld to %lld",
                               static_cast<unsigned long long>(c.posid), target_tag(target),
                               static_cast<long long>(std::llabs(working)), static_cast<long long>(std::llabs(size)),
                               static_cast<long long>(std::llabs(sized)));
        return sized;
    };
    int64_t size = size_now(true);
    if (size != 0 && contract) {
        order_row entry;
        registry().find(target, static_cast<int64_t>(c.posid), "entry", entry);
        // A close by source and contract (flatten) names no position: it is weighed in the account this source's
        // copies of the contract are in, when that is one (with several, the close goes out unchecked as before).
        if (entry.account.empty() && c.lookup_source != 0)
            entry.account = registry().sole_account_of_source(target, c.lookup_source, contract->uidc());
        const account_check check = broker_checked_size(
            target, contract->uidc(), entry.account, size, [&] { return size_now(false); },
            static_cast<int64_t>(c.key.id.ticket), role_word(c.key.id.role), may_wait);
        if (check.would_wait) return false;
        size = check.size;
        const int64_t held = check.from;
        if (check.asked_anew)
            zorbex_log::printa(log, 2, "run_close", false,
                               "[EXEC] close pos=%llu target=%s: a position report of account %s (%g) disagreed with "
                               "this copier's copies - asked anew, it holds %g",
                               static_cast<unsigned long long>(c.posid), target_tag(target), entry.account,
                               check.reported, check.broker);
        if (check.checked && size == 0) {
            queue.pending_cancels.clear();
            zorbex_log::printa(log, 2, "run_close", false,
                               "[EXEC] close pos=%llu target=%s skipped: account %s holds %g of this contract while "
                               "this copier's copies hold %lld - nothing of this copy is left to close",
                               static_cast<unsigned long long>(c.posid), target_tag(target), entry.account,
                               check.broker, static_cast<long long>(check.others + held));
            return true;
        }
        if (check.checked && size != held)
            zorbex_log::printa(log, 2, "run_close", false,
                               "[EXEC] close pos=%llu target=%s: account %s holds %g of this contract - the close is "
                               "cut from %lld to %lld",
                               static_cast<unsigned long long>(c.posid), target_tag(target), entry.account,
                               check.broker, static_cast<long long>(std::llabs(held)),
                               static_cast<long long>(std::llabs(size)));
    }
    if (size == 0) {
        // Nothing to close yet: the answer to a cancel still out may be a fill.
        if (may_wait_on) return false;
        queue.pending_cancels.clear();
        if (covered)
            zorbex_log::printa(log, 3, "run_close", false,
                               "[EXEC] close pos=%llu target=%s skipped: working partial closes of this position "
                               "close all it holds",
                               static_cast<unsigned long long>(c.posid), target_tag(target));
        else if (c.keep > 0)
            zorbex_log::printa(log, 3, "run_close", false,
                               "[EXEC] close pos=%llu target=%s skipped: the copy holds no more than the %d it keeps",
                               static_cast<unsigned long long>(c.posid), target_tag(target), c.keep);
        else
            zorbex_log::printa(log, 3, "run_close", false,
                               "[EXEC] close pos=%llu target=%s skipped: nothing filled on this connection",
                               static_cast<unsigned long long>(c.posid), target_tag(target));
        return true;
    }
    queue.pending_cancels.clear();
    const int planned = c.qty;
    c.is_buy = size < 0;
    c.qty = static_cast<int32_t>(std::min<int64_t>(std::llabs(size), INT32_MAX));
    if (c.qty != planned)
        zorbex_log::printa(log, 3, "run_close", false,
                           "[EXEC] close pos=%llu target=%s: size %d -> %d after the cancels settled (%s)",
                           static_cast<unsigned long long>(c.posid), target_tag(target), planned, c.qty,
                           c.keep > 0 ? "the entry filled meanwhile beyond the part the copy keeps"
                                      : "a protective order filled meanwhile");
    // A close under this key still working is modified, and the target reads an order's quantity as its total,
    // filled part included: what it already closed is added, or the re-sized close would stop short.
    order_row working;
    if (working_under_key(c, working) && (working.action == "BUY") == c.is_buy && working.filled > 0) {
        const int64_t total = std::llabs(size) + std::llround(working.filled);
        c.qty = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
        zorbex_log::printa(log, 3, "run_close", false,
                           "[EXEC] close pos=%llu target=%s: the working close filled %g - it is modified to %d in "
                           "all",
                           static_cast<unsigned long long>(c.posid), target_tag(target), working.filled, c.qty);
    }
    // A close that leaves the copy a part closes the position only in part.
    if (c.keep == 0) source_->addPosidClosed(c.posid);
    return send_direct(it, contract);
}

}  // namespace routing
