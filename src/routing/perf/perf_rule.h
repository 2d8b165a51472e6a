#pragma once
// A performance rule: one JSON text per source, written by the operator. Three thresholds (profit factor, relative
// drawdown, the losing run in progress), each with a block level and an allow level, give the source a verdict with
// a band of hysteresis between them; allow and deny clauses by symbol, local hour and weekday then narrow which new
// entries of an allowed source are copied.
//
// Reading checks the whole text and tells the operator every problem, each message at most 255 characters. The
// canonical writer produces a text the reader reads back to the same rule (levels of six significant digits).
// Pure computation: the caller passes times and the display offset.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/perf/perf_stats.h"
#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

namespace json {
struct value;
}

enum rule_verdict : int32_t { unrated = 0, allowed = 1, blocked = 2 };

// "unrated", "allowed", "blocked"; any other value is "unrated".
const char* rule_verdict_name(int verdict);

struct threshold {
    bool on = false;
    double block_level = 0;
    double allow_level = 0;
};

struct clause {
    std::string symbol;       // exact; empty covers every symbol
    int32_t hour_from = -1;   // -1 covers every hour
    int32_t hour_to = -1;     // a span across midnight when below hour_from
    std::vector<int32_t> weekdays;  // 1 Monday .. 7 Sunday; empty covers every day
};

struct rule {
    int32_t v = 1;
    bool enabled = false;
    int32_t window_trades = 0;
    int32_t window_days = 0;
    int32_t min_trades = 0;
    int32_t min_bucket_n = 20;
    threshold profit_factor;
    threshold drawdown_rel;
    threshold loss_streak;  // counts of trades held as doubles
    std::vector<clause> allow;
    std::vector<clause> deny;
};

struct eval_result {
    rule_verdict verdict = unrated;
    std::string reason;
    std::string decided_by;  // "disabled", "min_trades", a threshold's key, "thresholds", "clauses only", "hysteresis"
    int32_t priced = 0;
};

struct clause_result {
    bool refuse = false;
    std::string reason;
    std::vector<std::string> notes;  // one per inert clause met
};

// Empties `messages`; true when the text is a valid rule. On false the rule holds what was read: not to be used.
bool rule_parse(const std::string& text, rule& out, std::vector<std::string>& messages);
std::string rule_default_json();
std::string rule_to_json(const rule& r);

// The trades inside the rule's window, oldest exit first: days back from the newest exit, then the last count.
std::vector<trade> rule_window(const std::vector<trade>& trades, const rule& r);
eval_result rule_evaluate(const rule& r, const summary& window, int previous_verdict);
int32_t clause_n(const clause& c, const std::vector<trade>& window, int offset_minutes);
clause_result rule_check_clauses(const rule& r, const std::string& symbol, int hour, int weekday,
                                 const std::vector<trade>& window, int offset_minutes);

// The local hour (0..23) and weekday (1 Monday .. 7 Sunday) of a time shifted by the display offset.
int local_hour(int64_t time_us, int offset_minutes);
int local_weekday(int64_t time_us, int offset_minutes);

namespace detail {
bool read_threshold(const json::value& v, const char* key, const char* block_key, const char* allow_key,
                    threshold& out, std::vector<std::string>& messages);
bool read_clause(const json::value& v, const std::string& name, clause& out, std::vector<std::string>& messages);
// A losing-run level as texts show it: cut toward zero, held within the int range.
int whole_level(double level);
}  // namespace detail

}  // namespace routing::perf
