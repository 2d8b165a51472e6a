#pragma once
// The copy log: a bounded in-memory list of what the copier did not copy or the broker refused, one row per event,
// newest last, for the error view. Rows come from the ignored-message record, the refusal record and the IB
// facade's broker notes; at start it is seeded from the records that survived the restart. Nothing of it is
// written to disk. Each of its two queues keeps the newest 5,000 rows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace routing {

struct copylog_row {
    int64_t ms = 0;  // Unix milliseconds; 0 lets the log stamp it
    // 3 refused, 2 not sent or a broker note.
    int32_t kind = 0;
    std::string source;
    int32_t target = 0;
    int64_t ticket = 0;
    std::string symbol;
    int32_t code = 0;
    std::string what;
    std::string reason;
    std::string message;
};

void copylog_note(const copylog_row& row);
// Replaces out with the full log, oldest first, and empties the undelivered queue.
void copylog_all(std::vector<copylog_row>& out);
// Fills the full log from the stored ignored and refused entries; name_of(source id, by hash) answers a source's
// current display name, or an empty text to keep the stored one.
void copylog_seed_from_records(const std::function<std::string(long long, bool)>& name_of);
// Moves the undelivered rows into out, oldest first.
void copylog_drain(std::vector<copylog_row>& out);
void copylog_clear();
// Whether a log line's text starts with a tag whose events the copy log carries.
bool copylog_claims(const char* text);

}  // namespace routing
