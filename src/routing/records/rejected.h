#pragma once
// The refusal record: one entry per copy (target, uid) that the broker or the MetaTrader target refused, with the
// source order, the code and message, when it was first and last refused and how often. Uid 0 stands for an
// instruction to the target's whole account (a close of everything), which names no copy. Kept in memory (the
// authority) and in rejected.db; every new or changed refusal reaches the target's log, every refusal the copy
// log. An entry is withdrawn when the broker accepts the order after all. At open, rows whose code no longer counts
// as a refusal are dropped from the file.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/records/copylog.h"
#include "src/routing/registry/order_row.h"

namespace routing {

struct rejected_row {
    int32_t target_id = 0;
    int64_t uid = 0;
    int64_t source_id = 0;  // the source's instance hash, as the writer passes it
    std::string source;
    int64_t ticket = 0;
    std::string role;
    std::string symbol;
    int32_t code = 0;      // a TWS message code, or a negated MetaTrader code
    std::string message;   // as received
    int64_t first_ms = 0;  // Unix milliseconds in whole seconds
    int64_t last_ms = 0;
    int64_t hits = 0;
};

bool rejected_open(const std::string& path);
// Closes the file and empties the entries.
void rejected_close();
// Records one refusal; the writer fills the ids, texts and code, the record its times and hits. Every refusal
// also writes an ERROR line to the order trail, under the copy's target, ticket and uid and, where the writer
// knows them, its position id and broker order id. A refusal whose broker message the operator hid is recorded the
// same; only its line in the target's log stays off the live log.
void reject_note(const rejected_row& row, uint64_t posid = 0, int64_t order_id = 0);
// The broker refused the copy booked in `row` (an error with this code and message about its order id).
void reject_booked(const order_row& row, int code, const std::string& message);
// An error about an order id that no copy at the target holds: logged, not recorded as a refusal.
void reject_unbooked(int target_id, int order_id, int code, const std::string& message);
// Withdraws the refusal of a copy the broker accepts now.
void reject_clear(int target_id, long long uid);
// Withdraws the refusal of an instruction for the whole account (recorded under uid 0, a close of everything): a
// later one was accepted.
void reject_clear_account(int target_id);
std::vector<rejected_row> rejected_all();
int rejected_count();
// A short reason text for pages.
std::string rejected_reason_label(const rejected_row& row);
copylog_row rejected_copylog_row(const rejected_row& row);

}  // namespace routing
