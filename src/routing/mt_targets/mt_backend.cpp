// The backend's side towards the target manager: its state, its queries and the instructions it sends.
#include <cmath>
#include <utility>

#include "liball/std/log_qv.h"
#include "liball/std/qv_mfc_str.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/routing/records/ignored.h"
#include "src/routing/mt_targets/mt_backend.h"
#include "src/routing/mt_targets/mt_target_instruction.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/older_model/mtorder_links.h"
#include "liball/std/one_line.h"
#include "src/routing/registry/order_registry.h"

namespace routing::mt_detail {

namespace {

ignore_reason reason_of(const std::string& code) {
    if (code == "size_zero") return size_zero;
    if (code == "no_symbol") return symbol_unmapped;
    return unsupported_type;
}

// The source of an order's raw hash as the not-sent notes key it: its signed id and label. The notes are found by
// the signed id; the raw hash would miss a source whose hash has the top bit set. A source that is not registered
// keeps the order's number: it has no column to miss.
struct noted_source {
    int64_t id = 0;
    std::string label;
};

noted_source noted_source_of(int64_t raw_hash) {
    if (raw_hash == 0) return {};
    const std::string hash = std::to_string(static_cast<uint64_t>(raw_hash));
    const auto source = mtorder_links::globals()->mtinstance_hash_to_instance(qv_mfc_str(hash.c_str()));
    if (!source) return {raw_hash, std::string()};
    const auto routed = std::dynamic_pointer_cast<routed_source>(source);
    return {routed ? routed->mtinstance_hash_signed() : raw_hash, source->source_label().str()};
}

}  // namespace

double mt_qty(double lots) {
    const double q = std::floor(std::fabs(lots) * 10000 + 0.5);
    return lots < 0 ? -q : q;
}

const char* mode_name(int mode) {
    switch (mode) {
        case 1: return "hedging";
        case 2: return "netting";
        case 3: return "mt4";
        default: return "unknown";
    }
}

mt_backend::mt_backend(int target_id) : target_id_(target_id) {}

void mt_backend::bind(int target_id, zorbex::ext_sink* sink) {
    std::lock_guard<std::mutex> g(mtx_);
    target_id_ = target_id;
    sink_ = sink;
}

zorbex::target_state mt_backend::state() const {
    std::lock_guard<std::mutex> g(mtx_);
    if (session_.id != 0) return synced_ ? zorbex::target_state::synced : zorbex::target_state::syncing;
    return connected_ ? zorbex::target_state::connecting : zorbex::target_state::disconnected;
}

void mt_backend::connect() {
    std::lock_guard<std::mutex> g(mtx_);
    connected_ = true;
}

void mt_backend::disconnect() {
    std::function<void()> close;
    {
        std::lock_guard<std::mutex> g(mtx_);
        connected_ = false;
        close = session_.close;
    }
    // The binding ends when the transport reports the close.
    if (close) close();
}

std::vector<zorbex::position_row> mt_backend::positions() const {
    std::lock_guard<std::mutex> g(mtx_);
    std::vector<zorbex::position_row> out;
    for (const auto& [symbol, row] : positions_) out.push_back(row);
    return out;
}

std::vector<zorbex::acct_value> mt_backend::account_values() const {
    std::lock_guard<std::mutex> g(mtx_);
    return values_;
}

std::vector<zorbex::order_event> mt_backend::open_orders() const {
    std::lock_guard<std::mutex> g(mtx_);
    std::vector<zorbex::order_event> out;
    for (const auto& [uid, e] : orders_) out.push_back(e);
    return out;
}

std::vector<std::string> mt_backend::accounts() const {
    std::lock_guard<std::mutex> g(mtx_);
    if (account_.empty()) return {};
    return {account_};
}

double mt_backend::net_liquidation() const {
    std::lock_guard<std::mutex> g(mtx_);
    return net_liq_;
}

long long mt_backend::session_id() const {
    std::lock_guard<std::mutex> g(mtx_);
    return session_.id;
}

bool mt_backend::is_connected() const {
    std::lock_guard<std::mutex> g(mtx_);
    return connected_;
}

void mt_backend::admit(const mt_session& session, mtt::terminal_mode mode, const std::string& account,
                       const std::string& currency) {
    size_t not_kept = 0;
    {
        std::lock_guard<std::mutex> g(mtx_);
        session_ = session;
        synced_ = false;
        reported_ = false;
        mode_ = mode;
        account_ = account;
        currency_ = currency;
        orders_.clear();
        position_lines_.clear();
        position_lines_capped_ = false;
        // The last session took these orders and ended before any line answered them: the terminal may have acted
        // on them or never had them. They are not sent again; the new session's report tells which it knows.
        for (const auto& [id, p] : pending_) {
            if (!p.expects_order || p.reported || p.uid <= 0) continue;
            if (unanswered_.size() < k_peer_cap || unanswered_.count(p.uid)) unanswered_[p.uid] = p;
            else ++not_kept;
        }
        pending_.clear();
        pending_capped_ = false;
    }
    if (not_kept > 0)
        log_target_v(target_id_, 1, "admit",
                     "[MT t%d] %zu orders of ended sessions are unanswered already - %zu more are not followed up",
                     target_id_, k_peer_cap, not_kept);
}

bool mt_backend::release(long long session_id) {
    mt_session gone;
    std::lock_guard<std::mutex> g(mtx_);
    if (session_.id == 0 || session_.id != session_id) return false;
    // The old session's functions are destroyed, never called.
    gone = std::exchange(session_, mt_session{});
    synced_ = false;
    reported_ = false;
    orders_.clear();
    position_lines_.clear();
    position_lines_capped_ = false;
    return true;
}

zorbex::ext_sink* mt_backend::sink() const {
    std::lock_guard<std::mutex> g(mtx_);
    return sink_;
}

bool mt_backend::send(const std::string& line) {
    std::function<bool(const std::string&)> write;
    long long session = 0;
    int target = 0;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (session_.id != 0) write = session_.send;
        session = session_.id;
        target = target_id_;
    }
    if (!write) return false;
    if (const auto log = core::main_log(); log && log->log_level() >= 3 && line.find("heartbeat") == std::string::npos)
        log_target_v(target, 3, "send", "[MT t%d] WIRE> %s", target, line.c_str());
    // A connection that closed before its close reached the backend takes no line: the order did not leave, and
    // answered as sent its row would stay working for good.
    if (write(line)) return true;
    log_target_v(target, 1, "send", "[MT t%d] the terminal's connection is gone - not sent: %s", target, line.c_str());
    // The target is no longer synced from here: its queue is held until a terminal is back, not run into a
    // connection that takes nothing. The session stays bound until its close comes through, so that the lines the
    // terminal sent before it went (a fill, a refusal) still reach the backend; a newer session is not touched.
    std::lock_guard<std::mutex> g(mtx_);
    if (session_.id == session) synced_ = false;
    return false;
}

bool mt_backend::owns(long long uid) const {
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (origins_.count(uid)) return true;
    }
    order_row row;
    return registry().find_uid(uid, row) && row.target_id == target_id_;
}

bool mt_backend::acted_on(long long uid, const char* what) const {
    if (owns(uid)) return true;
    log_target_v(target_id_, 1, "on_line", "[MT t%d] %s for uid %lld, which is no copy of this target - dropped",
                 target_id_, what, uid);
    return false;
}

bool mt_backend::in_range(double lots, const char* what, const std::string& line) const {
    if (std::fabs(mt_qty(lots)) < 2147483648.0) return true;
    log_target_v(target_id_, 1, "on_line",
                 "[MT t%d] %s with %g lots is beyond the quantities the copier keeps - dropped: %s", target_id_, what,
                 lots, qvstr::one_line(line).c_str());
    return false;
}

bool mt_backend::origin_of(long long uid, uid_origin& out) const {
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (const auto it = origins_.find(uid); it != origins_.end()) {
            out = it->second;
            return true;
        }
    }
    // Only a row of this target: another target's copy is none of this terminal's business.
    order_row row;
    if (!registry().find_uid(uid, row) || row.target_id != target_id_) return false;
    out = uid_origin{row.source_id, row.ticket, row.posid, row.role, row.symbol, row.action, {}};
    return true;
}

void mt_backend::stamp(long long uid, zorbex::order_origin& out) const {
    uid_origin o;
    if (!origin_of(uid, o)) return;
    out.source_id = o.source_id;
    out.ticket = o.ticket;
    out.position_id = o.position_id;
    out.role = o.role;
    out.custom = o.custom;
}

void mt_backend::add_pending(long long id, const pending& entry) {
    bool dropped = false;
    pending oldest;
    long long oldest_id = 0;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (pending_.size() >= k_peer_cap) {
            oldest_id = pending_.begin()->first;
            oldest = pending_.begin()->second;
            pending_.erase(pending_.begin());
            dropped = !pending_capped_;
            pending_capped_ = true;
        } else if (pending_.size() + 1 < k_peer_cap) {
            pending_capped_ = false;
        }
        pending_[id] = entry;
    }
    if (dropped)
        log_target_v(target_id_, 1, "place",
                     "[MT t%d] %zu instructions wait for the terminal's answer - the oldest (request %lld, uid %lld) "
                     "is no longer waited for",
                     target_id_, k_peer_cap, oldest_id, oldest.uid);
}

int mt_backend::sent_or(const std::string& line, long long id, long long placed_uid) {
    if (send(line)) return 0;
    std::lock_guard<std::mutex> g(mtx_);
    pending_.erase(id);
    if (placed_uid != 0) origins_.erase(placed_uid);
    return zorbex::ext_not_taken;
}

int mt_backend::place(long long uid, const zorbex::order_request& r) {
    mtt::request req;
    req.uid = uid;
    req.role = r.role;
    req.side = r.action;
    req.order_type = r.order_type;
    req.quantity = r.quantity;
    req.lmt_price = r.lmt_price;
    req.stop_price = r.aux_price;
    req.symbol = r.symbol;
    req.parent_uid = r.parent_uid;
    std::vector<order_row> rows;
    if (r.position_id != 0) {
        registry().entries_of_position(target_id_, r.position_id, rows);
    } else if (r.role == "exit") {
        // A close that names no source position (a flatten of a source gone flat) closes what this source's
        // copies hold here in the contract: its filled entries, no other source's and no other contract's.
        registry().filled_rows_of_source(r.source_id, rows);
        std::erase_if(rows, [&](const order_row& row) {
            return row.target_id != target_id_ || row.conid != r.con_id || row.role != "entry";
        });
    }
    for (const auto& row : rows)
        if (row.uid != uid) req.entries.push_back({row.uid, row.action == "BUY", row.filled});
    const uid_origin origin{r.source_id, r.ticket, r.position_id, r.role, r.symbol, r.action, r.custom};

    const long long id = ++next_id_;
    mtt::terminal_mode mode;
    {
        std::lock_guard<std::mutex> g(mtx_);
        mode = mode_;
    }
    const mtt::instruction ins = mtt::translate_place(mode, req, id);
    if (!ins.ok) {
        log_target_v(target_id_, 1, "place", "[MT t%d] %s %s uid=%lld NOT SENT (%s): %s", target_id_, r.role.c_str(),
                     r.symbol.c_str(), uid, ins.code.c_str(), ins.text.c_str());
        // Noted on the core thread: the source's look-up takes the source registry's lock, and a source's dispatch
        // thread, which sends what its send threads have not reached, is stopped and joined under that lock.
        core::post_to_core([target = target_id_, source_id = r.source_id, ticket = r.ticket, symbol = r.symbol,
                            reason = reason_of(ins.code), why = ins.text] {
            const noted_source source = noted_source_of(source_id);
            ignore_note(source.id, source.label.c_str(), ticket, symbol.c_str(), reason, target, why.c_str());
        });
        return -2;
    }
    {
        std::lock_guard<std::mutex> g(mtx_);
        origins_[uid] = origin;
    }
    const bool expects = ins.verb == "place" || ins.verb == "close" || ins.verb == "sltp";
    const bool rests = ins.verb == "sltp" || (ins.verb == "place" && r.order_type != "MKT");
    pending entry;
    entry.uid = uid;
    entry.expects_order = expects;
    entry.rests = rests;
    entry.quantity = r.quantity;
    entry.lmt_price = r.lmt_price;
    entry.aux_price = r.aux_price;
    add_pending(id, entry);
    return sent_or(ins.line, id, uid);
}

int mt_backend::modify(long long uid, const zorbex::order_request& r) {
    double price = 0, stop_price = 0;
    mtt::modify_prices(r.role, r.order_type, r.lmt_price, r.aux_price, price, stop_price);
    const long long id = ++next_id_;
    add_pending(id, {uid, false, 0, 0, 0});
    const double quantity = r.role == "takeprofit" || r.role == "stoploss" ? 0 : r.quantity;
    return sent_or(mtt::modify_line(id, uid, quantity, price, stop_price), id);
}

int mt_backend::cancel(long long uid) {
    const long long id = ++next_id_;
    add_pending(id, {uid, false, 0, 0, 0});
    return sent_or(mtt::head("cancel", id, uid) + "}", id);
}

int mt_backend::flatten_all() {
    if (session_id() == 0) return -1;
    const long long id = ++next_id_;
    log_target_v(target_id_, 2, "flatten_all", "[MT t%d] CLOSE ALL sent - every order and position in the account",
                 target_id_);
    // Kept for its answer: a terminal that refuses it leaves the account open, and the operator must hear so.
    pending marker;
    marker.close_all = true;
    add_pending(id, marker);
    return sent_or(mtt::head("close_all", id, 0) + "}", id) == 0 ? 1 : -1;
}

}  // namespace routing::mt_detail
