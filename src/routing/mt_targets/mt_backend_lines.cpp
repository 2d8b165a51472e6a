// The backend's side towards the terminal: every line the bound terminal sends, turned into the backend's state and
// the sink's events. Texts of the terminal reach the log only through one_line.
#include <cstdlib>
#include <set>

#include "liball/std/log_qv.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/routing/mt_targets/mt_backend.h"
#include "liball/std/one_line.h"
#include "src/routing/older_model/mtorder_links.h"
#include "src/routing/records/rejected.h"
#include "src/routing/planner/route_builder.h"

namespace routing::mt_detail {

namespace {

bool wire_logged(int kind) {
    if (kind == mtt::in_heartbeat || kind == mtt::in_position || kind == mtt::in_account) return false;
    const auto log = core::main_log();
    return log && log->log_level() >= 3;
}

// "MetaTrader <code> [<retcode>]: <text>", as the refusal record keeps it.
std::string refusal_message(const mtt::inbound& in) {
    std::string m = "MetaTrader " + (in.code.empty() ? std::string("refusal") : in.code);
    if (in.retcode != 0) m += " " + std::to_string(in.retcode);
    m += ": " + (in.text.empty() ? std::string("(no text)") : in.text);
    return qvstr::one_line(m);
}

}  // namespace

void mt_backend::on_line(const std::string& line) {
    const mtt::inbound in = mtt::parse(line);
    if (wire_logged(in.kind))
        log_target_v(target_id_, 3, "on_line", "[MT t%d] WIRE< %s", target_id_, qvstr::one_line(line).c_str());
    switch (in.kind) {
        case mtt::in_invalid:
            log_target_v(target_id_, 1, "on_line", "[MT t%d] unreadable line from the terminal (%s): %s", target_id_,
                         qvstr::one_line(in.error).c_str(), qvstr::one_line(line).c_str());
            break;
        case mtt::in_heartbeat: send(R"({"v":1,"msg":"heartbeat"})"); break;
        case mtt::in_hello:
            if (left_admitted_account(in.account)) break;
            log_target_v(target_id_, 1, "on_line", "[MT t%d] a second hello on one session is ignored", target_id_);
            break;
        case mtt::in_ack: on_ack(in); break;
        case mtt::in_order: on_order(in, line); break;
        case mtt::in_deal: on_deal(in, line); break;
        case mtt::in_position: on_position(in, line); break;
        case mtt::in_positions_end: on_positions_end(); break;
        case mtt::in_account:
            if (!left_admitted_account(in.account)) on_account(in);
            break;
        case mtt::in_report_end: on_report_end(); break;
        case mtt::in_note:
            log_target_v(target_id_, 2, "on_line", "[MT t%d] terminal says: %s", target_id_, qvstr::one_line(in.text).c_str());
            break;
        default: break;
    }
}

bool mt_backend::left_admitted_account(const std::string& account) {
    mt_session bound;
    std::string admitted;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (account.empty() || session_.id == 0 || account == account_) return false;
        bound = session_;
        admitted = account_;
    }
    // The executor EA keeps its connection when its terminal switches account: the target's instructions would go
    // on to the other account, and that account's money would be booked as the target's.
    log_target_v(target_id_, 1, "on_line",
                 "[MT t%d] the terminal of session %lld now names account %s, not %s it was admitted for - the "
                 "session is let go and closed; the terminal must be admitted again",
                 target_id_, bound.id, qvstr::one_line(account).c_str(), qvstr::one_line(admitted).c_str());
    if (!release(bound.id)) return true;
    if (bound.close) bound.close();
    core::notify(2, target_id_, 0);
    return true;
}

void mt_backend::on_ack(const mtt::inbound& in) {
    pending entry;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (const auto it = pending_.find(in.id); it != pending_.end()) {
            entry = it->second;
            found = true;
            pending_.erase(it);
        }
    }
    if (found && entry.close_all) {
        close_all_answered(in);
        return;
    }
    const long long uid = in.uid > 0 ? in.uid : (found ? entry.uid : 0);
    if (uid <= 0) return;
    named(uid);
    // The uid of the instruction answered is ours; a uid the terminal names instead must be ours as well.
    if (!(found && entry.uid == uid) && !acted_on(uid, "acknowledgement")) return;
    if (!in.ok) {
        refused(uid, found && entry.expects_order, in.retcode == 0 ? -1 : -std::abs(in.retcode), refusal_message(in));
        return;
    }
    // An order line came first and said where the order stands (filled, cancelled): the ack must not undo that.
    if (!found || !entry.expects_order || entry.reported) return;
    zorbex::ext_sink* to = sink();
    if (!to) return;
    uid_origin origin;
    origin_of(uid, origin);
    zorbex::order_event e = order_event_of(uid, origin);
    e.status = "Submitted";
    e.remaining = e.total_qty = entry.quantity;
    e.lmt_price = entry.lmt_price;
    e.aux_price = entry.aux_price;
    e.con_id = mt_symbol_conid(origin.symbol);
    e.sec_type = "MT";
    stamp(uid, e.origin);
    to->order(e);
}

zorbex::order_event mt_backend::order_event_of(long long uid, const uid_origin& origin) {
    zorbex::order_event e;
    e.target_id = target_id_;
    e.uid = uid;
    {
        std::lock_guard<std::mutex> g(mtx_);
        e.account = account_;
    }
    e.symbol = origin.symbol;
    e.action = origin.action;
    return e;
}

void mt_backend::refused(long long uid, bool settles, int code, const std::string& message) {
    uid_origin origin;
    origin_of(uid, origin);
    rejected_row r;
    r.target_id = target_id_;
    r.uid = uid;
    r.source_id = origin.source_id;
    r.source = mtorder_links::source_label_of(origin.source_id);
    r.ticket = origin.ticket;
    r.role = origin.role;
    r.symbol = origin.symbol;
    r.code = code;
    r.message = message;
    reject_note(r);
    zorbex::ext_sink* to = sink();
    if (!settles || !to) return;
    zorbex::order_event e = order_event_of(uid, origin);
    e.status = "Cancelled";
    e.why_held = r.message;
    stamp(uid, e.origin);
    to->order(e);
}

void mt_backend::close_all_answered(const mtt::inbound& in) {
    // Closed after all: an earlier refusal no longer stands for the account.
    if (in.ok) return reject_clear_account(target_id_);
    const std::string message = refusal_message(in);
    log_target_v(target_id_, 1, "on_ack",
                 "[MT t%d] CLOSE ALL REFUSED by the terminal: %s - the account's orders and positions were NOT closed",
                 target_id_, message.c_str());
    rejected_row r;
    r.target_id = target_id_;
    r.uid = 0;  // an instruction for the whole account, no copy's
    r.role = "close all";
    r.code = in.retcode == 0 ? -1 : -std::abs(in.retcode);
    r.message = message;
    reject_note(r);
}

void mt_backend::named(long long uid) {
    if (uid <= 0) return;
    std::lock_guard<std::mutex> g(mtx_);
    unanswered_.erase(uid);
}

void mt_backend::settle_unanswered(std::map<long long, pending> unanswered) {
    static const std::string gone = "no answer from the terminal before its connection ended - check the terminal";
    for (const auto& [uid, p] : unanswered) {
        log_target_v(target_id_, 1, "synced",
                     p.rests ? "[MT t%d] uid %lld: %s (the order may be working there; it stays open here)"
                             : "[MT t%d] uid %lld: %s (the copy is settled as cancelled)",
                     target_id_, uid, gone.c_str());
        refused(uid, !p.rests, -1, gone);
    }
}

void mt_backend::on_order(const mtt::inbound& in, const std::string& line) {
    {
        // The instruction's ack may come after this line: it then leaves the state this line reports alone.
        std::lock_guard<std::mutex> g(mtx_);
        unanswered_.erase(in.uid);
        for (auto& [id, p] : pending_)
            if (p.uid == in.uid && p.expects_order) p.reported = true;
    }
    if (!acted_on(in.uid, "order report")) return;
    if (!in_range(in.lots, "order report", line) || !in_range(in.filled_lots, "order report", line)) return;
    zorbex::order_event e;
    e.target_id = target_id_;
    e.uid = in.uid;
    e.status = in.state == "filled" ? "Filled" : in.state == "working" ? "Submitted" : "Cancelled";
    e.filled = mt_qty(in.filled_lots);
    e.total_qty = mt_qty(in.lots);
    e.remaining = in.state == "working" ? e.total_qty - e.filled : 0;
    {
        std::lock_guard<std::mutex> g(mtx_);
        e.account = account_;
    }
    e.why_held = qvstr::one_line(in.text);
    e.con_id = mt_symbol_conid(in.symbol);
    e.symbol = in.symbol;
    e.sec_type = "MT";
    e.action = in.side;
    if (in.type == "LMT" || in.type == "TP") {
        e.lmt_price = in.price;
    } else if (in.type == "STP" || in.type == "SL") {
        e.aux_price = in.price;
    } else if (in.type == "STPLMT") {
        e.lmt_price = in.price;
        e.aux_price = in.stop_price;
    }
    stamp(in.uid, e.origin);
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (in.state == "working") orders_[in.uid] = e;
        else orders_.erase(in.uid);
    }
    if (zorbex::ext_sink* to = sink()) to->order(e);
}

void mt_backend::on_deal(const mtt::inbound& in, const std::string& line) {
    if (in.uid <= 0) {
        log_target_v(
            target_id_, 1, "on_deal",
            "[MT t%d] FILL NOT ATTRIBUTABLE: deal %s %s %s %.4f lots @ %.5f - the terminal knows no uid for it",
            target_id_, qvstr::one_line(in.deal).c_str(), qvstr::one_line(in.side).c_str(), qvstr::one_line(in.symbol).c_str(), in.lots,
            in.price);
        return;
    }
    named(in.uid);
    if (!acted_on(in.uid, "fill") || !in_range(in.lots, "fill", line)) return;
    // A deal against the copy's own side under its uid closes it (the terminal's close of everything names the
    // entries it closes): booked as a fill of the copy, it would count the position twice. Not booked, the copy
    // still counts it once (a terminal reports no positions to cut a later close of it with).
    if (uid_origin o; origin_of(in.uid, o) && (o.action == "BUY" || o.action == "SELL") && o.action != in.side) {
        log_target_v(target_id_, 2, "on_deal",
                     "[MT t%d] deal %s %s %s %.4f lots @ %.5f closes uid %lld (a %s) - not a fill of that copy",
                     target_id_, qvstr::one_line(in.deal).c_str(), qvstr::one_line(in.side).c_str(),
                     qvstr::one_line(in.symbol).c_str(), in.lots, in.price, in.uid, o.action.c_str());
        return;
    }
    zorbex::execution_event e;
    e.target_id = target_id_;
    e.uid = in.uid;
    {
        std::lock_guard<std::mutex> g(mtx_);
        e.account = account_;
        e.from_request = !reported_;
    }
    e.exec_id = mtt::exec_id(e.account, in.deal);
    e.symbol = in.symbol;
    e.side = in.side == "BUY" ? "BOT" : "SLD";
    e.shares = mt_qty(in.lots);
    e.price = e.avg_price = in.price;
    e.time = in.time;
    stamp(in.uid, e.origin);
    if (zorbex::ext_sink* to = sink()) to->execution(e);
}

void mt_backend::on_position(const mtt::inbound& in, const std::string& line) {
    // A ticket account names the entry each position line holds.
    named(in.uid);
    if (!in_range(in.lots, "position", line)) return;
    bool refused = false;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (position_lines_.size() < k_peer_cap) {
            position_lines_.push_back(in);
        } else {
            refused = !position_lines_capped_;
            position_lines_capped_ = true;
        }
    }
    if (refused)
        log_target_v(target_id_, 1, "on_line",
                     "[MT t%d] %zu position lines without their end - further position lines are refused until "
                     "\"positions_end\"",
                     target_id_, k_peer_cap);
}

void mt_backend::on_positions_end() {
    std::map<std::string, zorbex::position_row> fresh;
    std::vector<std::string> gone;
    {
        std::lock_guard<std::mutex> g(mtx_);
        for (const auto& p : position_lines_) {
            zorbex::position_row& row = fresh[p.symbol];
            row.account = account_;
            row.currency = currency_;
            row.symbol = p.symbol;
            row.sec_type = "MT";
            row.con_id = mt_symbol_conid(p.symbol);
            row.position += p.side == "BUY" ? mt_qty(p.lots) : -mt_qty(p.lots);
            row.avg_cost = p.price;
        }
        position_lines_.clear();
        position_lines_capped_ = false;
        for (const auto& [symbol, row] : positions_) {
            if (fresh.count(symbol)) continue;
            zorbex::position_row flat = row;
            flat.position = 0;
            fresh[symbol] = flat;
            gone.push_back(symbol);
        }
        positions_ = fresh;
    }
    if (zorbex::ext_sink* to = sink())
        for (const auto& [symbol, row] : fresh) to->position(row);
    // A closed position is reported once with 0, then forgotten.
    std::lock_guard<std::mutex> g(mtx_);
    for (const auto& symbol : gone) positions_.erase(symbol);
}

void mt_backend::on_account(const mtt::inbound& in) {
    std::vector<zorbex::acct_value> values;
    {
        std::lock_guard<std::mutex> g(mtx_);
        const std::string account = in.account.empty() ? account_ : in.account;
        const std::string currency = in.currency.empty() ? currency_ : in.currency;
        values = {{account, "NetLiquidation", in.equity, currency},
                  {account, "TotalCashValue", in.balance, currency},
                  {account, "MaintMarginReq", in.margin, currency},
                  {account, "AvailableFunds", in.free_margin, currency}};
        values_ = values;
        net_liq_ = in.equity;
    }
    if (zorbex::ext_sink* to = sink())
        for (const auto& v : values) to->account(v);
}

void mt_backend::on_report_end() {
    long long session = 0;
    {
        std::lock_guard<std::mutex> g(mtx_);
        reported_ = true;
        session = session_.id;
    }
    // The deals and orders of the report are queued for the polling thread still: synced at once, a close held for
    // the terminal could go out before the entry's fill was booked, and be skipped as having nothing to close.
    zorbex::ext_sink* to = sink();
    if (to && !weak_from_this().expired())
        to->after_reports([self = weak_from_this(), session] {
            if (const auto backend = self.lock()) backend->synced(session);
        });
    else
        synced(session);
}

void mt_backend::synced(long long session_id) {
    bool first = false;
    std::string account;
    int mode = 0;
    std::map<long long, pending> unanswered;
    {
        std::lock_guard<std::mutex> g(mtx_);
        if (session_id == 0 || session_.id != session_id) return;
        first = !synced_;
        synced_ = true;
        account = account_;
        mode = static_cast<int>(mode_);
        // The report is complete and in the book: what it did not name, this terminal did not report.
        unanswered.swap(unanswered_);
    }
    if (first)
        log_target_v(target_id_, 2, "on_line", "[MT t%d] terminal %s (%s) reported - the target is SYNCED", target_id_,
                     qvstr::one_line(account).c_str(), mode_name(mode));
    settle_unanswered(std::move(unanswered));
}

}  // namespace routing::mt_detail
