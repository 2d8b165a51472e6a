// A rule applied: the window of trades it looks at, its verdict with hysteresis, and the clause check of an entry.
#include <algorithm>

#include "src/routing/perf/perf_format.h"
#include "src/routing/perf/perf_rule.h"

namespace routing::perf {

namespace {

constexpr int64_t us_per_day = 86'400'000'000;

// A reason cut to what the copier's log line and the source's status keep.
std::string clip(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

constexpr size_t reason_limit = 223;
constexpr size_t min_trades_limit = 159;
constexpr size_t clause_limit = 255;

// The two flags are not opposites. With neither set, the value lies in the band between the levels
// and the previous verdict matters. The defaults describe a threshold that has no objection.
struct threshold_test {
    bool blocks = false;
    bool clear = true;
    std::string reason;
};

// Each part a clause leaves unset matches everything, and the parts it does set must all match.
bool covers(const clause& c, const std::string& symbol, int hour, int weekday) {
    if (!c.symbol.empty() && c.symbol != symbol) return false;
    if (c.hour_from >= 0) {
        // Both ends are inclusive. A span of 22 to 3 takes the second form: hour 23 passes on the
        // first half, hour 2 on the second, and hour 12 fails both. A span of 9 to 9 covers that
        // one hour.
        const bool in = c.hour_to >= c.hour_from ? (c.hour_from <= hour && hour <= c.hour_to)
                                                 : (hour >= c.hour_from || hour <= c.hour_to);
        if (!in) return false;
    }
    return c.weekdays.empty() || std::find(c.weekdays.begin(), c.weekdays.end(), weekday) != c.weekdays.end();
}

}  // namespace

int local_hour(int64_t time_us, int offset_minutes) { return hour_of_day(time_us, offset_minutes); }

int local_weekday(int64_t time_us, int offset_minutes) {
    return weekday_of_day(day_number(time_us, offset_minutes)) + 1;
}

// The result holds copies, so it stays valid after the caller's trades are gone.
std::vector<trade> rule_window(const std::vector<trade>& trades, const rule& r) {
    const std::vector<const trade*> order = by_exit_time(trades);
    const size_t n = order.size();
    size_t s = 0;
    if (r.window_days >= 1 && n > 0) {
        // Days are counted back from the newest exit and not from the present, so a source that
        // stops trading keeps the same window. A trade that exits exactly at the cut stays in.
        const int64_t cut = order.back()->exit_time - static_cast<int64_t>(r.window_days) * us_per_day;
        while (s < n && order[s]->exit_time < cut) ++s;
    }
    // The count applies to what the day limit left. With n = 50 and s = 20, a limit of 10 moves s
    // to 40, while a limit of 40 is not below the 30 remaining and changes nothing. A limit of 0
    // is no limit.
    if (r.window_trades >= 1 && static_cast<size_t>(r.window_trades) < n - s) s = n - static_cast<size_t>(r.window_trades);
    std::vector<trade> window;
    window.reserve(n - s);
    for (size_t i = s; i < n; ++i) window.push_back(*order[i]);
    return window;
}

// The tests run from strongest to weakest: switched off, too few trades, any block, then clear or
// in the band. The first two return with the verdict still unrated.
eval_result rule_evaluate(const rule& r, const summary& w, int previous_verdict) {
    eval_result out;
    out.priced = w.priced;
    if (!r.enabled) {
        out.decided_by = "disabled";
        out.reason = "no rule is switched on for this source";
        return out;
    }
    // This comes before the previous verdict is looked at, so a blocked source whose window
    // shrinks below min_trades becomes unrated.
    if (w.priced < r.min_trades) {
        out.decided_by = "min_trades";
        out.reason = clip(formatted("unrated: %d priced trade(s), the rule judges from %d", w.priced, r.min_trades),
                          min_trades_limit);
        return out;
    }
    struct named {
        const char* key;
        threshold_test test;
        bool on;
    };
    named tests[3] = {{"profit_factor", {}, r.profit_factor.on},
                      {"drawdown_rel", {}, r.drawdown_rel.on},
                      {"loss_streak", {}, r.loss_streak.on}};
    if (r.profit_factor.on) {
        auto& t = tests[0].test;
        // With block 1.00 and allow 1.20, a factor of 0.95 blocks, 1.00 and 1.10 fall in the band,
        // and 1.20 is clear. A window without a profit factor counts as clear.
        t.blocks = w.has_profit_factor && w.profit_factor < r.profit_factor.block_level;
        t.clear = !w.has_profit_factor || w.profit_factor >= r.profit_factor.allow_level;
        if (t.blocks)
            t.reason = clip(formatted("profit_factor %.2f < %.2f over %d trade(s)", w.profit_factor,
                                      r.profit_factor.block_level, w.priced),
                            reason_limit);
    }
    if (r.drawdown_rel.on) {
        auto& t = tests[1].test;
        // Here larger is worse, so the comparisons turn round. With block 0.25 and allow 0.15, a
        // drawdown of 0.30 blocks, 0.25 and 0.20 fall in the band, and 0.15 is clear. Without
        // equity figures the test is clear.
        t.blocks = w.has_equity && w.max_dd_rel > r.drawdown_rel.block_level;
        t.clear = !w.has_equity || w.max_dd_rel <= r.drawdown_rel.allow_level;
        if (t.blocks)
            t.reason =
                clip(formatted("drawdown %.1f %% > %.1f %% over %d trade(s) (against a starting equity of %.2f)",
                               w.max_dd_rel * 100, r.drawdown_rel.block_level * 100, w.priced, w.starting_equity),
                     reason_limit);
    }
    if (r.loss_streak.on) {
        auto& t = tests[2].test;
        // Reaching the block level is enough. With block 5 and allow 3, a run of 5 blocks, 3 and 4
        // fall in the band, and 2 is clear.
        t.blocks = w.current_loss_run >= r.loss_streak.block_level;
        t.clear = w.current_loss_run < r.loss_streak.allow_level;
        if (t.blocks)
            t.reason = clip(formatted("%d losing trade(s) in a row, the rule blocks at %d", w.current_loss_run,
                                      detail::whole_level(r.loss_streak.block_level)),
                            reason_limit);
    }
    bool any_on = false, all_clear = true;
    for (const named& n : tests) {
        if (!n.on) continue;
        any_on = true;
        // One block decides, whatever the other thresholds say. When several block, the first in
        // the table supplies the key and the reason.
        if (n.test.blocks) {
            out.verdict = blocked;
            out.decided_by = n.key;
            out.reason = n.test.reason;
            return out;
        }
        all_clear = all_clear && n.test.clear;
    }
    if (!any_on) {
        out.verdict = allowed;
        out.decided_by = "clauses only";
        out.reason = "this rule has no threshold - only clauses";
    } else if (all_clear) {
        out.verdict = allowed;
        out.decided_by = "thresholds";
        out.reason = clip(formatted("every threshold is clear over %d trade(s)", w.priced), reason_limit);
    } else {
        // Only a previous block carries on through the band. An unrated source that lands there is
        // allowed, so a first evaluation does not block without a level being crossed.
        out.verdict = previous_verdict == blocked ? blocked : allowed;
        out.decided_by = "hysteresis";
        out.reason =
            clip(formatted("between the block and allow levels over %d trade(s) - the previous verdict (%s) stands",
                           w.priced, rule_verdict_name(previous_verdict)),
                 reason_limit);
    }
    return out;
}

// Hour and weekday come from the entry time, since clauses judge entries, although the window
// itself is cut by exit time. Sharing covers with the entry check keeps the evidence and the
// decision on the same definition.
int32_t clause_n(const clause& c, const std::vector<trade>& window, int offset_minutes) {
    int32_t n = 0;
    for (const trade& t : window)
        if (t.priced && covers(c, t.symbol, local_hour(t.entry_time, offset_minutes),
                               local_weekday(t.entry_time, offset_minutes)))
            ++n;
    return n;
}

// The hour and weekday must already be local for the same offset_minutes, or the entry is compared
// with trades counted in other buckets.
clause_result rule_check_clauses(const rule& r, const std::string& symbol, int hour, int weekday,
                                 const std::vector<trade>& window, int offset_minutes) {
    clause_result out;
    for (size_t i = 0; i < r.deny.size(); ++i) {
        const int32_t n = clause_n(r.deny[i], window, offset_minutes);
        // A clause with too little evidence behind it has no effect. With min_bucket_n at 20, a
        // clause matching 19 priced trades is noted and skipped, and one matching 20 applies.
        if (n < r.min_bucket_n) {
            out.notes.push_back(clip(
                formatted("deny[%zu] is inert: %d trade(s) on record for it, the rule needs %d", i, n, r.min_bucket_n),
                clause_limit));
            continue;
        }
        // Deny wins over allow: a match returns at once, so the notes then cover only the inert
        // deny clauses met before it.
        if (covers(r.deny[i], symbol, hour, weekday)) {
            out.refuse = true;
            out.reason = clip(
                formatted("deny[%zu] matches %s at hour %02d, weekday %d (n=%d)", i, symbol.c_str(), hour, weekday, n),
                clause_limit);
            return out;
        }
    }
    bool active = false, covered = false;
    for (size_t i = 0; i < r.allow.size(); ++i) {
        const int32_t n = clause_n(r.allow[i], window, offset_minutes);
        if (n < r.min_bucket_n) {
            out.notes.push_back(clip(
                formatted("allow[%zu] is inert: %d trade(s) on record for it, the rule needs %d", i, n, r.min_bucket_n),
                clause_limit));
            continue;
        }
        // Only allow clauses with enough trades make the list binding. The loop does not stop at
        // the first match, so later inert clauses still get their notes.
        active = true;
        covered = covered || covers(r.allow[i], symbol, hour, weekday);
    }
    // If every allow clause is inert, or there are none, active stays false and the entry passes.
    // Otherwise a list without enough history would refuse everything.
    if (active && !covered) {
        out.refuse = true;
        out.reason =
            clip(formatted("no allow clause covers %s at hour %02d, weekday %d", symbol.c_str(), hour, weekday),
                 clause_limit);
    }
    return out;
}

}  // namespace routing::perf
