#pragma once
// zorb_order_stack: one source's store of older orders (mt_ib_order). It makes the orders, files them under two
// keys - the ticket key "%d#%s" (target index, ticket text) and the copier uid - answers lookups and position and
// bracket queries over them, cancels them at the target through the facade, and owns the source's execution
// price-difference map, which the execution intake reads.
//
// Locks: the stack lock (this object's recursive lock) is always taken before a map's own recursive lock. The
// lookups, add_order/UpdateMap, unmap_uid, rem_order_by_ticket, RemoveOrder, export_orders and the journal release
// take only map locks; every other operation holds the stack lock for its whole run, the cancel waits included
// (they poll every 5 ms up to the wait time, and other threads calling the stack wait meanwhile).
//
// Only the older placement (mt_ib_order::place) files orders here; nothing in the copy road calls it, so in the
// running service the two order maps stay empty and only the price-difference map fills.
#include <cstdint>
#include <memory>
#include <vector>

#include "diDazodaVuvezu/src/MTLogParser.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"
#include "liball/std/qv_type_to_shared_ptr.h"
#include "src/routing/run/price_diff_map.h"
#include "src/routing/older_model/zorb_order_stack_status.h"

class mt_ib_order;
class mtorder_source;

class zorb_order_stack : public qv_mutex {
public:
    using text = qv_mfc_str;
    using order_ptr = std::shared_ptr<mt_ib_order>;
    using order_list = std::vector<order_ptr>;
    // The count a query answers when it cannot run (no order, no contract, an unknown terminal version).
    static constexpr uint32_t no_query = 0xFFFFFFFFu;

    zorb_order_stack();
    ~zorb_order_stack() override;
    zorb_order_stack(const zorb_order_stack&) = delete;
    zorb_order_stack& operator=(const zorb_order_stack&) = delete;

    // Runs each map's clean step; no entry is removed (the maps hold shared references). The flag is not read.
    void CleanUp(bool final);

    // --- making orders and keys ---
    // A new order of the source, its target set to the facade's current target; filed nowhere (add_order files).
    virtual order_ptr request(const std::shared_ptr<mtorder_source>& source);
    // "%d#%s": the target index and the ticket text.
    static text map_key(int target, const text& ticket);

    // --- lookups (map locks only) ---
    order_ptr ticket2order(int target, const text& ticket) const;
    order_ptr ticketi2order(int target, unsigned long long ticket) const;
    order_ptr uid2order(long long uid) const;
    // Appends every order of the uid map in uid order; the list's new size.
    size_t export_orders(order_list& out) const;

    // --- map maintenance ---
    bool add_order(const order_ptr& order);
    // Files under the ticket key when the ticket text is not empty and under the uid when it is above 0.
    void UpdateMap(const order_ptr& order);
    // Files under the uid, even a uid of 0.
    void map_uid(const order_ptr& order);
    void unmap_uid(long long uid);
    order_ptr rem_order_by_ticket(int target, const text& ticket);
    bool RemoveOrder(const order_ptr& order);
    // Removes the order's ticket key only when it names no order or this very order.
    void rem_ticket_if_current(const order_ptr& order);
    // Takes the order off both maps and drops its contract reference.
    void ReleaseOrder(const order_ptr& order);
    void release(order_ptr order);
    // Takes a settled order off both maps; it keeps its contract. The status is not read.
    void ReleaseOrderToDeleted(const order_ptr& order, int status);
    void ReleaseOrderByTicket(int target, const text& ticket);
    // The order of a parsed journal line (current target, the line's ticket) is released; with none, its key and
    // the line's uid entry go (the journal parser sets no uid, so that is uid 0).
    void ReleaseOrder(MTLogParser::ParseResult& record);

    // --- queries: append to the list and answer its size (no_query when the query cannot run) ---
    uint32_t mt5_pending_entry_order_vec(order_list& out, int contract_uid, bool buy);
    uint32_t mt5_bracket_order_vec(const order_ptr& order, order_list& out);
    uint32_t GetOrderVec(int target, unsigned long long key, int mt_version, order_list& out);
    uint32_t ticket_vec(int target, unsigned long long ticket, order_list& out);
    uint32_t positionid_vec(int target, unsigned long long position_id, order_list& out);
    uint32_t get_attached_orders_of_position_id(order_list& out, unsigned long long position_id);
    uint32_t get_symbol_active_orders(order_list& out, const text& symbol, const text& order_type);
    uint32_t get_orders_by_position(order_list& out, unsigned long long position_id);

    // --- single-order queries: one order or none (none for no order) ---
    order_ptr mt54_position_stop_order(const order_ptr& order);
    order_ptr mt5_position_target_order(const order_ptr& order);
    order_ptr mt5_position_stop_order(const order_ptr& order);
    order_ptr mt4_position_target_order(const order_ptr& order, int unused);
    order_ptr mt4_position_stop_order(const order_ptr& order, int unused);

    // --- cancels (the flags are not read) ---
    // Cancels the active orders of the list; with a wait, the number finished when it ended (orders of the list
    // that were finished before count too), else the number of cancels sent.
    int cancel_orders(const order_list& orders, uint32_t wait_ms, const text& reason, bool unused);
    // The same over entry orders only; its wait counts only the orders it cancelled and it writes no warning.
    int cancel_entry_orders(const order_list& orders, uint32_t wait_ms, const text& reason, bool unused);
    // The active orders of the uid map matching every non-empty text (symbol, action, order type).
    int cancel_orders(const text& symbol, const text& action, const text& order_type, uint32_t wait_ms,
                      const text& reason, bool unused);
    // The same by symbol, position id and category (0 matches any) and order type.
    int cancel_orders(const text& symbol, unsigned long long position_id, int category, const text& order_type,
                      uint32_t wait_ms, const text& reason, bool unused);
    // True when the order left the still-pending statuses within the wait.
    bool cancel_order(const order_ptr& order, uint32_t wait_ms, const text& reason, bool unused, bool log_pending);
    // Cancels the other half (same target) of a stop/target pair whose one half filled; whether one was found.
    bool cancel_attachment_pendant(const order_ptr& order);
    // Appends the cancel to the calling thread's recorded actions, when it records them.
    static void record_cancel(const order_ptr& order);

    // --- OCA names ---
    // One apart for two calls in the same second; process-wide.
    static int next_oca_number();
    // "zorb&<ticket text>+<local time now>", or "zorb+<time>" without an order.
    static text next_oca_string(const order_ptr& order);

    // The source's MetaTrader price per position id, against which fills are measured.
    ib_mt_exec_price_diff_map& price_diffs() { return price_diffs_; }

private:
    using stack_guard = std::lock_guard<const qv_mutex>;
    // Walks the ticket map (or the uid map) in key order under its lock.
    template <typename F>
    void each_by_ticket(F&& f) const;
    template <typename F>
    void each_by_uid(F&& f) const;
    // The orders of the uid map that are active and pass the test, in uid order.
    template <typename F>
    order_list pick_active(F&& keep) const;
    order_ptr first_by_ticket_on_contract(const order_ptr& order, int category) const;
    order_ptr first_mt4_leg(const order_ptr& order, const char* type) const;

    ib_mt_exec_price_diff_map price_diffs_;
    qv_type_to_shared_ptr<text, mt_ib_order> by_ticket_;
    qv_type_to_shared_ptr<long long, mt_ib_order> by_uid_;
};

// The walks of the maps, for the stack's own files (they need mt_ib_order and the status sets complete).
template <typename F>
void zorb_order_stack::each_by_ticket(F&& f) const {
    qv_lock hold(by_ticket_);
    for (const auto& [key, order] : by_ticket_.items)
        if (order) f(order);
}

template <typename F>
void zorb_order_stack::each_by_uid(F&& f) const {
    qv_lock hold(by_uid_);
    for (const auto& [uid, order] : by_uid_.items)
        if (order) f(order);
}

template <typename F>
zorb_order_stack::order_list zorb_order_stack::pick_active(F&& keep) const {
    order_list picked;
    each_by_uid([&](const order_ptr& o) {
        if (order_stack_status::active(order_stack_status::fetch(*o)) && keep(*o)) picked.push_back(o);
    });
    return picked;
}
