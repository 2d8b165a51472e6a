#pragma once
// The state view of the running system: the order registry's answers for the copies of one source, and, for the
// fills of an order the registry never saw, the source's own orders database restricted to the target asked about.
// Made per routed event on the routing thread's stack (and by the executor for a close size). Each order key is read
// from the book once per view: the planner asks of the same key several times per target, and the view answers all
// of them as the book stood at the first (fills and nets are read anew on every question). Without a source every
// query answers false, 0, an empty text or an empty list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/core/thread_kept_vector.h"

#include "src/routing/planner/state_view.h"
#include "src/routing/registry/order_registry.h"

namespace routing {

class routed_source;

class app_state_view : public state_view {
public:
    explicit app_state_view(const routed_source* source) : source(source) {}

    bool is_live(const order_key& key) const override;
    bool exists(const order_key& key) const override;
    bool booked_in(const order_key& key, int64_t& conid, std::string& traded_symbol) const override;
    void live_bracket_tickets(int target, int64_t conid, std::vector<uint64_t>& out) const override;
    int net_filled(int target, uint64_t position_id) const override;
    bool order_snapshot(const order_key& key, double& lmt, double& aux, int& qty) const override;
    std::string sent_algo(const order_key& key) const override;
    int filled_of(const order_key& key) const override;
    int net_filled_by_source(int target, int64_t source, int64_t conid) const override;
    void nets_by_position_of_source(int target, int64_t source, int64_t conid,
                                    std::vector<std::pair<uint64_t, int>>& out) const override;
    void live_bracket_tickets_of_source(int target, int64_t source, int64_t conid,
                                        std::vector<uint64_t>& out) const override;
    bool holds_net_elsewhere(int target, int64_t source, int64_t except_conid) const override;
    void nets_of_symbol_elsewhere(int target, int64_t source, const std::string& symbol, int64_t except_conid,
                                  std::vector<held_net>& out) const override;
    int net_filled_by_ticket(int target, uint64_t ticket) const override;
    int working_of_position(int target, uint64_t position_id, bool sells, uint64_t except_ticket) const override;
    // One reading of the order book for all tickets (the planner asks it for every position of the book).
    void live_legs(int target, const std::vector<uint64_t>& tickets, std::vector<uint8_t>& out) const override;
    void entry_copies(int target, const std::vector<uint64_t>& tickets, std::vector<entry_copy>& out) const override;

    // Not owned; may be null.
    const routed_source* source = nullptr;

private:
    // The book's answer for the key, read on the first question about it. The reference is good until the next
    // question (a new key may move the answers kept).
    const order_registry::key_terms& terms(const order_key& key) const;
    // terms of a key not read yet: reads it from the book and keeps it, its place in the table at the free slot
    // `slot` (the one its search in terms ended at).
    const order_registry::key_terms& read_key(const order_key& key, size_t slot) const;

    // One key as the book answered it at its first question.
    struct read {
        order_key key;
        order_registry::key_terms terms;
    };
    // The keys read, in the order first asked, and a table of their places (open addressing: index + 1, 0 for a free
    // slot; at most half the slots in use). The planner asks the same key a few times per target and most keys once,
    // so a question costs a hash and mostly one slot, and a key read costs no node. Both lists are the thread's own,
    // lent for the view's life (thread_kept_vector): a view is made per routed event.
    mutable thread_kept_vector<read, struct view_reads> reads_;
    mutable thread_kept_vector<uint32_t, struct view_slots> slots_;
    // Makes the table twice as large (at least `k_first_slots`) and places the keys read in it again.
    void grow_slots() const;
    static constexpr size_t k_first_slots = 64;
};

}  // namespace routing
