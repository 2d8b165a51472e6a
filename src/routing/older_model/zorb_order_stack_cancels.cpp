// The order stack's cancels: lists, picks from the uid map, one order, the pendant of a filled stop or target, and
// the record of each cancel for the plan comparison.
#include <chrono>
#include <thread>

#include "src/config/platform.h"
#include "src/routing/run/actual_action.h"
#include "src/routing/older_model/mtorder.h"
#include "src/routing/older_model/zorb_order_stack.h"

int order_stack_status::fetch(mt_ib_order& order) { return order.order_status(true); }

namespace {

using text = zorb_order_stack::text;
using order_ptr = zorb_order_stack::order_ptr;
using order_list = zorb_order_stack::order_list;

const text cancel_prefix("[OUT]   cancel");

// The unsigned subtraction stays right when the 32-bit tick wraps: from 0xFFFFFFF0 to 0x10 is 32
// ms. A wait above 0x7FFFFFFF turns negative in the cast and counts as over at once.
bool elapsed(uint32_t start, uint32_t wait_ms) {
    return static_cast<int32_t>(platform::tick_ms32() - start) >= static_cast<int32_t>(wait_ms);
}

void pause_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Sends the cancel of one order with its line and its record.
void send_cancel(const order_ptr& order, const text& line) {
    order->log_me(cancel_prefix, line, 3, text());
    mtorder_links::facade()->CANCEL_ORDER(order->uid, 0);
    zorb_order_stack::record_cancel(order);
}

// Polls every 5 ms until `count` finished orders of the list reach `sent` or the wait is up; the count reached.
int wait_finished(const order_list& orders, int sent, uint32_t wait_ms) {
    const uint32_t start = platform::tick_ms32();
    int count = 0;
    while (!elapsed(start, wait_ms)) {
        // Counted afresh each round, since an order already finished would otherwise be added
        // again on every poll.
        count = 0;
        for (const auto& o : orders) {
            // A null entry counts as finished. Each other entry costs a fresh status read, and the
            // deadline is checked only between rounds, so a slow read can carry the wait past its
            // limit.
            if (!o || order_stack_status::finished(order_stack_status::fetch(*o))) ++count;
            if (count >= sent) break;
        }
        if (count >= sent) break;
        pause_ms(5);
    }
    return count;
}

}  // namespace

// Only active orders with a uid above 0 are cancelled, but the wait watches the whole list. With
// statuses 2, 9 and 5 two cancels go out, and as 9 already counts as finished, the wait ends once
// one of the two is done.
int zorb_order_stack::cancel_orders(const order_list& orders, uint32_t wait_ms, const text& reason, bool) {
    stack_guard hold(*this);
    if (orders.empty()) return 0;
    int sent = 0;
    for (const auto& o : orders) {
        if (!o || o->uid <= 0 || !order_stack_status::active(order_stack_status::fetch(*o))) continue;
        send_cancel(o, reason);
        ++sent;
    }
    // With nothing sent the wait must not run: its target of 0 would be met at once, and a
    // finished first order would make it answer 1.
    if (wait_ms == 0 || sent == 0) return sent;
    const int count = wait_finished(orders, sent, wait_ms);
    // The warning is written through the last order of the list, whether or not that one was
    // cancelled; if it is null, there is no warning.
    if (count < sent && orders.back()) {
        text prefix;
        prefix.FormatV("\t[OUT]   cancel WARNING: less cancellations completed (%d) than initiated (%d)", count, sent);
        orders.back()->log_me(prefix, reason, 3, text());
    }
    return count;
}

int zorb_order_stack::cancel_entry_orders(const order_list& orders, uint32_t wait_ms, const text& reason, bool) {
    stack_guard hold(*this);
    order_list cancelled;
    for (const auto& o : orders) {
        if (!o || o->category != mt_ib_order::cat_entry || o->uid <= 0 ||
            !order_stack_status::active(order_stack_status::fetch(*o)))
            continue;
        send_cancel(o, reason);
        // The wait below runs over this list, so orders that were finished beforehand cannot
        // satisfy it.
        cancelled.push_back(o);
    }
    const int sent = static_cast<int>(cancelled.size());
    if (wait_ms == 0 || sent == 0) return sent;
    return wait_finished(cancelled, sent, wait_ms);
}

int zorb_order_stack::cancel_orders(const text& symbol, const text& action, const text& order_type, uint32_t wait_ms,
                                    const text& reason, bool) {
    stack_guard hold(*this);
    // An empty text matches everything, so three empty texts pick every active order of the uid
    // map. The pick is complete, and the uid map's lock released, before the first cancel, so uid
    // lookups are not held up by the wait. The list version fetches each status again and skips
    // orders that stopped being active since the pick.
    const auto picked = pick_active([&](const mt_ib_order& o) {
        return (symbol.empty() || o.mt_symbol == symbol) && (action.empty() || o.action == action) &&
               (order_type.empty() || o.order_type == order_type);
    });
    return cancel_orders(picked, wait_ms, reason, false);
}

int zorb_order_stack::cancel_orders(const text& symbol, unsigned long long position_id, int category,
                                    const text& order_type, uint32_t wait_ms, const text& reason, bool) {
    stack_guard hold(*this);
    // Since 0 stands for no filter here, this cannot single out the orders whose position id is 0.
    const auto picked = pick_active([&](const mt_ib_order& o) {
        return (symbol.empty() || o.mt_symbol == symbol) && (position_id == 0 || o.position_id == position_id) &&
               (category == 0 || o.category == category) && (order_type.empty() || o.order_type == order_type);
    });
    return cancel_orders(picked, wait_ms, reason, false);
}

bool zorb_order_stack::cancel_order(const order_ptr& order, uint32_t wait_ms, const text& reason, bool,
                                    bool log_pending) {
    stack_guard hold(*this);
    // Unlike the list cancels, this does not look at the status first: the cancel is sent for any
    // order with a uid above 0.
    if (!order || order->uid <= 0) return false;
    send_cancel(order, text());
    const uint32_t start = platform::tick_ms32();
    if (wait_ms > 0) {
        while (!elapsed(start, wait_ms)) {
            // Sleeps before the first read, and for less than 5 ms when the whole wait is shorter,
            // so a wait of 3 sleeps 3.
            pause_ms(wait_ms < 5 ? wait_ms : 5);
            if (!order_stack_status::still_pending(order_stack_status::fetch(*order))) return true;
        }
    }
    // Also reached with a wait of 0, where no status is read: the cancel was sent, yet the answer
    // is false and the line is written if asked for.
    if (log_pending) order->log_me(text("[OUT]   cancel still pending"), reason, 2, text());
    return false;
}

// The halves of a pair share a ticket text apart from the suffix, so "123_t" leads to "123_s" and
// back. Nothing here checks that the given order has filled; the caller has to know that.
bool zorb_order_stack::cancel_attachment_pendant(const order_ptr& order) {
    stack_guard hold(*this);
    if (!order) return false;
    text pendant = order->ticket_str(false);
    if (pendant.size() <= 1) return false;
    if (pendant.str().find("_t") != std::string::npos) pendant.Replace("_t", "_s");
    else if (pendant.str().find("_s") != std::string::npos) pendant.Replace("_s", "_t");
    else return false;
    order_ptr hit;
    each_by_uid([&](const order_ptr& o) {
        // The walk has no early exit, so the test on hit keeps the first match in uid order.
        if (!hit && o->target_index == order->target_index && o->ticket_str(false) == pendant) hit = o;
    });
    // False therefore covers both a missing pendant and one whose source pointer is null.
    const auto source = hit ? hit->pinstance() : nullptr;
    if (!source) return false;
    source->CancelSingleOrder(hit, text("cancel attachment pendant"), false, false);
    return true;
}

// Recorded from the order's own fields. send_cancel calls this whatever CANCEL_ORDER answers, so
// the record shows a cancel sent, not one carried out.
void zorb_order_stack::record_cancel(const order_ptr& order) {
    if (!order) return;
    routing::actual_action a;
    a.target = order->target_index;
    a.ticket = order->ticket_str(false).str();
    a.kind = routing::command_kind::cancel;
    a.transmit = true;
    routing::record_action(a);
}
