#pragma once
// Every order a watched login reports, decided report by report on the core thread: dropped with its reason
// (unknown or switched-off source, the copier's own order, an account the login does not manage), held back while
// its contract is new (at most 1500 ms) or while it is a child whose parent has not been copied (at most 2000 ms),
// or handed to routing as a pending-order, cancel or market-opening event, after which its waiting children follow.
#include <cstdint>
#include <memory>
#include <vector>

#include "LibIBKR/ib_copier_core/source_records.h"
#include "src/sources/ib_source_site.h"

namespace routing {

inline constexpr int64_t kContractHoldMs = 1500;
inline constexpr int64_t kParkedChildHoldMs = 2000;

// `retry`: the order waited for its contract and is not held for it again.
void on_source_order(const zorbex::source_order& order, bool retry);
// The copier's own order or fill seen again, by its order reference.
bool order_is_our_own(const std::string& order_ref);
// Sends on, depth first and in perm id order, the parked children of an order just handed to routing.
void release_children_of(ib_source_ref& source, const zorbex::source_order& order);
// True when routed (or a market order copied before); false when refused.
bool emit_source_order(ib_source_ref& source, const zorbex::source_order& order, int64_t parent_perm_id);

// The fast tick's releases: orders whose contract is known now or that waited 1500 ms, then children whose parent
// never came within 2000 ms (copied unattached, or dropped silently when their source is gone or switched off).
void flush_awaiting_contract();
void flush_stale_parked();

// Writes one "[IBSRC] ..." line to the source's log (the main log without one) and the live view.
void ib_source_line(const ib_source_ref* source, int level, const char* function, const std::string& text);

// Orders held for their contract (tests).
size_t awaiting_contract_count();
void awaiting_contract_reset();

}  // namespace routing
