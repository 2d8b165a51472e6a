#pragma once
// What the copier keeps per IBKR source about the orders its login reports: the perm id of every (client id,
// order id), the orders handed to routing, the market orders already copied and those the fill path turned into
// market orders, the latest version of every order, the children parked until their parent is copied, and the
// orders last reported working. Each operation takes the books' lock itself; none is held while a caller routes,
// logs or calls another operation. Reads never create a book.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LibIBKR/ib_copier_core/source_records.h"

namespace routing {

// Exact, case-sensitive: "Submitted", "PreSubmitted", "PendingSubmit", "ApiPending" are working; "Cancelled" and
// "ApiCancelled" cancelled; every other text (filled, inactive, pending cancel ...) is booked and never routed.
enum class source_status { working, cancelled, other };
source_status source_status_class(const std::string& status);

struct parked_order {
    zorbex::source_order order;
    int64_t parked_ms = 0;  // when first held; 0: not set
};

// Notes the order's (client id, order id) -> perm id when it has an order id, then resolves its parent: the perm
// id its (client id, parent id) names, 0 when unknown or when that is the order's own perm id.
int64_t book_note_ids(const zorbex::source_order& order);

void book_note_last(const zorbex::source_order& order);
std::optional<zorbex::source_order> book_last(int64_t source_id, int64_t perm_id);
bool book_is_emitted(int64_t source_id, int64_t perm_id);
void book_mark_emitted(int64_t source_id, int64_t perm_id);
void book_unmark_emitted(int64_t source_id, int64_t perm_id);
// True when the market order was not marked copied yet (and marks it).
bool book_mkt_first(int64_t source_id, int64_t perm_id);
bool book_is_mkt_first(int64_t source_id, int64_t perm_id);
// True when the order was not marked as turned into a market order yet (and marks it).
bool book_mark_marketed(int64_t source_id, int64_t perm_id);
bool book_is_marketed(int64_t source_id, int64_t perm_id);

// Parks a child under its parent; a child parked before keeps its first time.
void book_park(const zorbex::source_order& child, int64_t now_ms);
// Takes the order out of the source's parked children (nothing when it is not parked).
void book_unpark(int64_t source_id, int64_t perm_id);
// Takes out the parked children of (client id, order id) of the source, in perm id order.
std::vector<zorbex::source_order> book_take_children(int64_t source_id, int32_t client_id, int32_t order_id);
// Takes out, over every source, the parked children held at least `limit_ms` before now (a time of 0 never is).
std::vector<zorbex::source_order> book_take_stale_parked(int64_t now_ms, int64_t limit_ms);

// The orders whose last report was a working one.
void reported_working_note(int64_t source_id, int64_t perm_id, bool working);
std::vector<int64_t> reported_working(int64_t source_id);
// Whether that report is the login's whole working set: the copier heard its connection turn synced, which comes
// after the records the connection queued before it. Cleared when the connection stops being synced and with the
// book (book_forget_source).
void reported_complete_note(int64_t source_id, bool complete);
bool reported_complete(int64_t source_id);

// The source's connection dropped: its working-order report and its book go, so that the snapshot after the
// reconnect is taken as new - except the marks of market orders already copied or turned into market orders,
// which live as long as the process: a market order still working after a reconnect is not copied again.
void book_forget_source(int64_t source_id);
// Every book and report (tests).
void book_reset_all();

}  // namespace routing
