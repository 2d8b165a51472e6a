/*
 * Closes positions and withdraws orders for the operator, each operation as one body under on_core
 * that holds the facade by shared pointer until it ends. The closes differ in what they select -
 * one target, chosen rows, or everything - but all of them go through close_positions_once inside
 * a target_scope. Its answer is a comma-separated text of what was sent, and the order counts are
 * taken from that. The closed_positions set handed along holds account and contract pairs, so that
 * one run does not close the same position twice. MetaTrader targets are sorted out before that
 * call and only logged.
 */
#include "src/session/position_actions.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/ib/ib_api.h"
#include "src/routing/registry/order_registry.h"
#include "src/session/app.h"
#include "src/session/on_core.h"
#include "src/session/target_actions.h"

namespace core::actions {

namespace {

// A MetaTrader target's positions are its terminal's (the target manager drives it as an external target): the
// closes here go to the IB logins, and what they leave at a terminal is said in the log.
bool is_metatrader(const ib_api& ib, int target_id) { return ib.manager().ext(target_id) != nullptr; }

// Writes one line per target for what the operator still has to close by hand; an empty list
// writes nothing.
void log_left_at_terminal(int target_id, const std::vector<zorbex::position_row>& left) {
    if (left.empty()) return;
    std::string list;
    for (const auto& p : left) {
        char item[160];
        // An item longer than the buffer is cut, not overrun. A second position of 0.5 would be
        // added as " EURUSD=0.50@1234", with the blank in front only because the list already has
        // an entry.
        std::snprintf(item, sizeof item, "%s%s=%.2f@%s", list.empty() ? "" : " ", p.symbol.c_str(), p.position,
                      p.account.c_str());
        list += item;
    }
    routing::log_target_v(target_id, 2, "close_all_positions",
                          "Close all: target %d (MetaTrader) - %d position(s) NOT closed, close them at the terminal: "
                          "%s",
                          target_id, static_cast<int>(left.size()), list.c_str());
}

}  // namespace

// Answers -1 when the request was refused, 0 when there was nothing to send, else the number of
// orders. A caller that makes several calls in a row can pass its own done set, so that later
// calls know what earlier ones closed.
int close_positions(int target_id, const std::string& account, int64_t conid, closed_positions* done) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!ib || target_id < 1) return -1;
        // Asked before can_place_orders, so the log points to the terminal instead of reporting a
        // target that cannot trade.
        if (is_metatrader(*ib, target_id)) {
            routing::log_target_v(target_id, 2, "close_positions",
                                  "Close positions: account '%s' of target %d is a MetaTrader account - close it at "
                                  "the terminal; NOT closed",
                                  account.empty() ? "<all>" : account.c_str(), target_id);
            return -1;
        }
        if (!ib->can_place_orders(target_id)) {
            routing::log_target_v(target_id, 1, "close_positions",
                                  "Close positions refused: target %d cannot place orders", target_id);
            return -1;
        }
        std::string sent;
        {
            // Used when the caller brings no set. It ends with this block, so a later call starts
            // with no memory of this one.
            closed_positions own;
            // Has to be alive during the call below, which works for the target it names; the
            // block ends it before the result is logged.
            ib_api::target_scope scope(target_id);
            // A conid of 0 stands for every contract of the account, and only then does "~CASH" go
            // along; a single named contract is sent with an empty text there.
            sent = ib->close_positions_once(static_cast<int32_t>(conid), account, conid == 0 ? "~CASH" : "",
                                            done ? *done : own);
        }
        // "11,12,13" has two commas and gives 3. The empty text needs its own case, as it would
        // otherwise count as one order.
        const int count = sent.empty() ? 0 : static_cast<int>(std::count(sent.begin(), sent.end(), ',')) + 1;
        routing::log_target_v(target_id, 3, "close_positions",
                              "Close positions: target=%d account=%s conid=%lld -> %d order(s) [%s]", target_id,
                              account.empty() ? "<all>" : account.c_str(), static_cast<long long>(conid), count,
                              sent.empty() ? "none" : sent.c_str());
        return count;
    });
}

// Rows are first reduced to distinct pairs of account and contract, then closed one by one under
// the target that owns the account. The result counts rows, not orders.
close_rows_result close_position_rows(const std::vector<position_ref>& rows) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        close_rows_result result;
        // Pointers into the caller's rows are enough, because on_core does not return before the
        // body has ended.
        std::vector<const position_ref*> distinct;
        for (const auto& row : rows) {
            // Two rows of the same contract in the same account would both ask to close the whole
            // position. Since each row below gets a fresh done set, this check is what prevents
            // the second order.
            const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const position_ref* d) {
                return d->uidc == row.uidc && d->account == row.account;
            });
            if (!seen) distinct.push_back(&row);
        }
        for (const position_ref* row : distinct) {
            const int target = target_of_account(row->account);
            // A missing facade is handled per row and not at the top, so that each distinct row is
            // logged and counted as unclaimed.
            if (target <= 0 || !ib) {
                zorbex_log::printa(core::main_log(), 1, "close_position_rows", true,
                                   "Close position: no connected target owns account '%s' - %s NOT closed",
                                   row->account.c_str(), row->symbol.c_str());
                ++result.unclaimed;
                continue;
            }
            if (is_metatrader(*ib, target)) {
                routing::log_target_v(target, 2, "close_position_rows",
                                      "Close position: %s in account '%s' is a MetaTrader position - close it at the "
                                      "terminal; NOT closed",
                                      row->symbol.c_str(), row->account.c_str());
                ++result.unclaimed;
                continue;
            }
            // Such a row counts neither as closed nor as unclaimed.
            if (row->uidc < 1) continue;  // conid 0 would close every contract of the account
            closed_positions done;
            ib_api::target_scope scope(target);
            // An empty answer means nothing was sent, and the row is then left out of both counts.
            if (!ib->close_positions_once(row->uidc, row->account, "", done).empty()) ++result.closed;
        }
        return result;
    });
}

close_all_result close_all_positions() {
    return on_core([] {
        close_all_result result;
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!ib) return result;
        // Held positions are counted once per account and contract, as they are closed.
        closed_positions done, held;
        for (const int id : ib->manager().target_ids()) {
            const bool terminal = is_metatrader(*ib, id);
            std::vector<zorbex::position_row> left;
            // The order of the tests matters. Flat positions drop out first, the insert then runs
            // for IB and MetaTrader targets alike, and only afterwards is the row kept for the
            // terminal's log line. Contract 100 in account A seen by targets 1 and 2 is inserted
            // once, so held grows by 1.
            for (const auto& p : ib->manager().positions(id))
                if (p.position != 0 && held.insert({p.account, p.con_id}).second && terminal) left.push_back(p);
            if (terminal) {
                log_left_at_terminal(id, left);
                continue;
            }
            ib_api::target_scope scope(id);
            // Contract 0 with an empty account selects everything of this target, here without the
            // "~CASH" that close_positions passes for contract 0.
            const std::string sent = ib->close_positions_once(0, "", "", done);
            if (!sent.empty()) result.closed += static_cast<int>(std::count(sent.begin(), sent.end(), ',')) + 1;
        }
        // Includes what was left at terminals, so it can exceed what the orders cover. The closed
        // figure counts orders, this one positions.
        result.held = static_cast<int>(held.size());
        return result;
    });
}

bool at_terminal(int target_id) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        // The null test has to stay in front, because is_metatrader is handed the dereferenced
        // facade.
        return ib && target_id > 0 && is_metatrader(*ib, target_id);
    });
}

// True means that nothing is left to withdraw at the broker or that the cancel was sent; false
// that there was no facade, no valid uid, or the cancel did not go out.
bool cancel_order(int64_t uid) {
    return on_core([&] {
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        if (!ib || uid < 1) return false;
        const int code = ib->CANCEL_ORDER(uid, 0);
        // -20 is taken as "the broker does not hold this order", but only if the registry knows
        // the order and its target can place orders right now. Otherwise it drops to the end and
        // is answered as not sent.
        if (code == -20) {
            routing::order_row row;
            if (routing::registry().find_uid(uid, row) && row.target_id > 0 &&
                ib->can_place_orders(static_cast<int>(row.target_id))) {
                // Whether the row could be closed changes only the log text; the answer is true
                // either way.
                const bool settled = routing::registry().settle_not_at_broker(uid);
                routing::log_target_v(static_cast<int>(row.target_id), 2, "cancel_order",
                                      "Pending orders: uid=%lld - the broker does not hold this order, nothing to "
                                      "withdraw%s",
                                      static_cast<long long>(uid), settled ? "; its order book row is closed" : "");
                return true;
            }
        }
        // Reached with 0 for a cancel that went out, and with other codes for one that did not,
        // which are logged at level 1 instead of 2.
        zorbex_log::printa(core::main_log(), code == 0 ? 2 : 1, "cancel_order", true,
                           "Pending orders: user cancel of uid=%lld %s", static_cast<long long>(uid),
                           code == 0 ? "sent" : "NOT sent - see the line above");
        return code == 0;
    });
}

}  // namespace core::actions
