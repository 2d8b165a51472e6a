#pragma once
// What the performance entry filter keeps across restarts, in the ledger's file: each source's rule text, its last
// verdict with the operator's manual decision, and the tickets whose entries it refused. Each operation runs on the
// caller's thread and is in the file when it returns; every value is bound, so a rule text is stored byte for byte.
// With source id 0, or while the ledger is closed, they do nothing and answer false.
// Lock order: the filter's own lock (when held), then the ledger's.
#include <string>
#include <utility>
#include <vector>

namespace routing {

struct perf_filter_state {
    int verdict = 0;        // perf::rule_verdict: 0 unrated, 1 allowed, 2 blocked
    long long since_ms = 0;
    std::string why;
    int manual = -1;        // -1 the rule decides, 1 blocked by hand, 0 or more otherwise: allowed by hand
};

// True when a rule is stored and its text is not empty.
bool perf_rule_text(long long source_id, std::string& out);
bool perf_rule_store(long long source_id, const std::string& rule);
// Removes the rule and the state (the manual decision with it); the refused tickets stay.
bool perf_rule_erase(long long source_id);
// True only when the source has a state row; otherwise `out` is the empty state.
bool perf_state_get(long long source_id, perf_filter_state& out);
// Stores verdict, since and why; the manual decision is never written here.
bool perf_state_put(long long source_id, const perf_filter_state& state);
// A source without a state row gets one (verdict 0, since now, empty why). A failure leaves the previous decision
// and answers false.
bool perf_set_manual(long long source_id, int manual);
// Records a refused ticket (ticket 0: nothing); a ticket recorded before keeps the time it was first refused.
bool perf_blocked_add(long long source_id, long long ticket, long long position_id, const std::string& symbol);
// Removes the refused rows of the ticket and, when position_id is not 0, of that position.
bool perf_blocked_remove(long long source_id, long long ticket, long long position_id);
// Every refused (ticket, position id) of the source; true when the query ran, also with none.
bool perf_blocked_load(long long source_id, std::vector<std::pair<long long, long long>>& out);

}  // namespace routing
