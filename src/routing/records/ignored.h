#pragma once
// The ignored-message record: one entry per source order (source, ticket) that the routing engine did not copy,
// with why, for which target, when it was first and last skipped and how often. Kept in memory (the authority) and
// in ignored.db, so it survives a restart; every new or changed reason is written to the target's log, every note
// adds a copy-log row, and the frontends hear a routing-records event when an entry is new, changes its reason or
// is removed. Also the table of ignore reasons with their fixed numbers, names, labels and help texts.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/records/copylog.h"

namespace routing {

// Stored as numbers in ignored.db and handed to the performance ledger: numbers and names are fixed.
enum ignore_reason : int32_t {
    ignore_none = 0,
    no_route = 1,
    connector_disabled = 2,
    target_unavailable = 3,
    symbol_filtered = 4,
    symbol_unmapped = 5,
    size_zero = 6,
    source_inactive = 7,
    perf_filter = 8,
    magic_blocked = 9,
    symbol_no_contract = 10,
    incomplete_message = 11,
    replay_netted = 12,
    target_not_connected = 14,
    unsupported_type = 15,
    entries_off = 17,
    contract_unknown = 18,
};

const char* ignore_reason_name(ignore_reason reason);
const char* ignore_reason_label(ignore_reason reason);
const char* ignore_reason_help(ignore_reason reason);

struct ignored_row {
    int64_t source_id = 0;  // the source's 64-bit instance hash taken as a signed number
    std::string source;     // display name at the last note
    int64_t ticket = 0;
    std::string symbol;
    ignore_reason reason = ignore_none;
    int32_t target_id = 0;  // 0 when the note concerns no single target
    int64_t first_ms = 0;   // Unix milliseconds in whole seconds
    int64_t last_ms = 0;
    int64_t hits = 0;
    std::string detail;
};

bool ignored_open(const std::string& path);
// Closes the file; the entries in memory stay.
void ignored_close();
// Records one skipped message; true when the entry is new or its reason changed.
bool ignore_note(long long source_id, const char* source, long long ticket, const char* symbol, ignore_reason reason,
                 int target_id, const char* detail);
// Removes the entry of a ticket that is copied again.
void ignore_clear(long long source_id, long long ticket);
// Copies of all entries in key order (source id, then ticket).
void ignored_all(std::vector<ignored_row>& out);
long ignored_count();
copylog_row ignored_copylog_row(const ignored_row& entry);

}  // namespace routing
