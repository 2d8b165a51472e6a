// The order stack's life, keys, lookups, map maintenance and OCA names.
#include "src/routing/older_model/zorb_order_stack.h"

#include <atomic>

#include "liball/std/system_time.h"
#include "src/routing/older_model/mtorder.h"

namespace {

// Shared by every source's stack. Several dispatch threads name OCA groups at once, so it is raised atomically.
std::atomic<int32_t> oca_count{0};

}  // namespace

zorb_order_stack::zorb_order_stack() : qv_mutex(text("zorb_order_stack")) {}

zorb_order_stack::~zorb_order_stack() { CleanUp(false); }

void zorb_order_stack::CleanUp(bool) {
    stack_guard hold(*this);
    by_ticket_.auto_clean();
    cleanup();
    by_uid_.auto_clean();
}

zorb_order_stack::order_ptr zorb_order_stack::request(const std::shared_ptr<mtorder_source>& source) {
    stack_guard hold(*this);
    auto order = std::make_shared<mt_ib_order>(source);
    order->assign_target(mtorder_links::facade()->current_target());
    return order;
}

// The target comes first so that equal tickets on two targets stay apart: ticket 123 gives "0#123"
// on target 0 and "1#123" on target 1. The ticket map's lookups and removals find an entry only by
// rebuilding exactly this text.
zorb_order_stack::text zorb_order_stack::map_key(int target, const text& ticket) {
    text key;
    key.FormatV("%d#%s", target, ticket.c_str());
    return key;
}

// --- lookups ---

zorb_order_stack::order_ptr zorb_order_stack::ticket2order(int target, const text& ticket) const {
    return by_ticket_.get(map_key(target, ticket));
}

// Prints the number in plain decimal, so 123 finds the key "0#123" on target 0 but not one filed
// with a suffix, such as "0#123_s".
zorb_order_stack::order_ptr zorb_order_stack::ticketi2order(int target, unsigned long long ticket) const {
    text number;
    number.FormatV("%llu", ticket);
    return ticket2order(target, number);
}

zorb_order_stack::order_ptr zorb_order_stack::uid2order(long long uid) const { return by_uid_.get(uid); }

size_t zorb_order_stack::export_orders(order_list& out) const { return by_uid_.export_elements_const(out); }

// --- map maintenance ---

bool zorb_order_stack::add_order(const order_ptr& order) {
    // The answer is true even when UpdateMap files nothing, as for a null order or one with
    // neither a ticket text nor a uid above 0.
    UpdateMap(order);
    return true;
}

// The two keys are independent, so an order may sit in one map only. The removals compute the keys
// again from the order's fields, so its target, ticket text and uid must not change while it is
// filed, or the old entry is not found.
void zorb_order_stack::UpdateMap(const order_ptr& order) {
    if (!order) return;
    const text ticket = order->ticket_str(false);
    if (!ticket.empty()) by_ticket_.add(map_key(order->target_index, ticket), order);
    if (order->uid > 0) by_uid_.add(order->uid, order);
}

void zorb_order_stack::map_uid(const order_ptr& order) {
    stack_guard hold(*this);
    if (order) by_uid_.add(order->uid, order);
}

void zorb_order_stack::unmap_uid(long long uid) { by_uid_.del(uid); }

zorb_order_stack::order_ptr zorb_order_stack::rem_order_by_ticket(int target, const text& ticket) {
    return by_ticket_.rem(map_key(target, ticket));
}

// Deletes the ticket key whichever order it names, unlike rem_ticket_if_current. True means only
// that an order was given, not that an entry existed.
bool zorb_order_stack::RemoveOrder(const order_ptr& order) {
    if (!order) return false;
    by_ticket_.del(map_key(order->target_index, order->ticket_str(false)));
    by_uid_.del(order->uid);
    return true;
}

void zorb_order_stack::rem_ticket_if_current(const order_ptr& order) {
    if (!order) return;
    const text key = map_key(order->target_index, order->ticket_str(false));
    // Held across the look and the delete: UpdateMap files without the stack lock and could
    // otherwise put another order under the key in between.
    qv_lock hold(by_ticket_);
    const auto filed = by_ticket_.get(key);
    // Compared by pointer, so a different order now filed under the same ticket keeps its entry.
    if (!filed || filed == order) by_ticket_.del(key);
}

void zorb_order_stack::ReleaseOrder(const order_ptr& order) {
    stack_guard hold(*this);
    if (!order) return;
    rem_ticket_if_current(order);
    by_uid_.del(order->uid);
    order->ReleaseContract();
}

// The parameter is a copy of the pointer, so the order stays alive through its removal even if the
// maps held the only other references.
void zorb_order_stack::release(order_ptr order) { ReleaseOrder(order); }

void zorb_order_stack::ReleaseOrderToDeleted(const order_ptr& order, int) {
    stack_guard hold(*this);
    if (!order) return;
    rem_ticket_if_current(order);
    by_uid_.del(order->uid);
}

void zorb_order_stack::ReleaseOrderByTicket(int target, const text& ticket) {
    stack_guard hold(*this);
    // An order that is found must also leave the uid map and drop its contract, so it goes through
    // the full release; without one, only the key is left to delete.
    if (const auto order = ticket2order(target, ticket)) ReleaseOrder(order);
    else by_ticket_.del(map_key(target, ticket));
}

// Takes no stack lock for the lookup itself; the ReleaseOrder it calls for an order it finds does
// take it.
void zorb_order_stack::ReleaseOrder(MTLogParser::ParseResult& record) {
    const int target = mtorder_links::facade()->current_target();
    const text ticket = record.ids();
    if (const auto order = ticket2order(target, ticket)) {
        ReleaseOrder(order);
        return;
    }
    by_ticket_.del(map_key(target, ticket));
    by_uid_.del(0);
}

// --- OCA names ---

int zorb_order_stack::next_oca_number() {
    // The counter tells calls within one second apart: with Seconds2010 at 500, the first two
    // calls give 0 + 500 + 1 = 501 and 1 + 500 + 1 = 502. The sum is unsigned so that it wraps
    // rather than overflows a signed int.
    const int32_t before = oca_count.fetch_add(1);
    return static_cast<int>(static_cast<uint32_t>(before) + static_cast<uint32_t>(Seconds2010(nullptr)) + 1u);
}

// Only the ticket and the time make the name; next_oca_number plays no part, so two calls for one
// order that see the same time text get the same name.
zorb_order_stack::text zorb_order_stack::next_oca_string(const order_ptr& order) {
    const text now = systime_to_ISO8601(nullptr, false);
    text name;
    if (order) name.FormatV("zorb&%s+%s", order->ticket_str(false).c_str(), now.c_str());
    else name.FormatV("zorb+%s", now.c_str());
    return name;
}
