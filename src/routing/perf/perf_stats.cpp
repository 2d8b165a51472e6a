/*
 * Turns closed trades into performance figures. summarize sorts the trades by exit time, splits
 * them by side and has stats_of count wins, losses and runs for each list. It then passes the
 * priced trades through equity_walk, which tracks equity and drawdown and collects the curve, the
 * day sums and the run count. regression, sharpe and z_score work from those collections, so they
 * come after the walk. The helpers write straight into the result they are given by reference, and
 * set a has_ flag only when there is enough input for the figure.
 */
#include "src/routing/perf/perf_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace routing::perf {

namespace {

constexpr int64_t us_per_minute = 60'000'000;
constexpr int64_t us_per_day = 86'400'000'000;
constexpr double sqrt_252 = 15.874507866387544;

// Integer division truncates toward zero, so one is taken off when there is a remainder and the
// signs differ. A time of -1 us divided by a day gives -1, not 0, and so falls on the day before
// 1970-01-01.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// On false v is untouched and the caller must skip the trade; a missing value is not a result of
// 0.
bool value_of(const trade& t, stat_unit unit, double& v) {
    if (unit == stat_unit::money) {
        if (!t.priced) return false;
        v = t.pnl;
    } else {
        if (!t.has_r) return false;
        v = t.r_multiple;
    }
    return true;
}

// The run in progress while walking the list: +1 winning, -1 losing, 0 none.
struct run_walk {
    side_stats& s;
    int sign = 0;
    int32_t len = 0;
    double sum = 0;
    int64_t winners_in_runs = 0, losers_in_runs = 0;
    double win_runs_sum = 0, loss_runs_sum = 0;

    // A change of sign books the previous run first; from sign 0 close() only resets.
    void extend(int with_sign, double v) {
        if (sign != with_sign) close();
        sign = with_sign;
        ++len;
        sum += v;
    }

    // Books the run in progress into s and resets it. It must also be called after the last trade,
    // or the final run is missing from the counts and averages; a further call changes nothing.
    void close() {
        if (sign > 0) {
            ++s.win_runs;
            // Longest and best are tracked apart: wins of 1, 1, 1, then a loss, then a win of 10
            // give a longest run of 3 worth 3 and a best run worth 10 with length 1.
            if (len > s.longest_win_run) {
                s.longest_win_run = len;
                s.longest_win_run_money = sum;
            }
            winners_in_runs += len;
            win_runs_sum += sum;
            if (s.win_runs == 1 || sum > s.best_win_run_money) {
                s.best_win_run_money = sum;
                s.best_win_run_len = len;
            }
        } else if (sign < 0) {
            ++s.loss_runs;
            if (len > s.longest_loss_run) {
                s.longest_loss_run = len;
                s.longest_loss_run_money = sum;
            }
            losers_in_runs += len;
            loss_runs_sum += sum;
            if (s.loss_runs == 1 || sum < s.worst_loss_run_money) {
                s.worst_loss_run_money = sum;
                s.worst_loss_run_len = len;
            }
        }
        sign = 0;
        len = 0;
        sum = 0;
    }
};

// Needs the final close() to have run, since the run counts and sums are complete only then.
// Losses are summed as negative values, so avg_loss and avg_loss_run_money are negative too.
void finish_averages(side_stats& s, const run_walk& w) {
    if (s.won > 0) s.has_avg_win = true, s.avg_win = s.gross_profit / s.won;
    if (s.lost > 0) s.has_avg_loss = true, s.avg_loss = s.gross_loss / s.lost;
    if (s.win_runs > 0) {
        s.has_avg_win_run = s.has_avg_win_run_money = true;
        s.avg_win_run = static_cast<double>(w.winners_in_runs) / s.win_runs;
        s.avg_win_run_money = w.win_runs_sum / s.win_runs;
    }
    if (s.loss_runs > 0) {
        s.has_avg_loss_run = s.has_avg_loss_run_money = true;
        s.avg_loss_run = static_cast<double>(w.losers_in_runs) / s.loss_runs;
        s.avg_loss_run_money = w.loss_runs_sum / s.loss_runs;
    }
}

// The walk of the priced trades in exit-time order: equity, drawdowns, ratios, day sums, holding times.
struct equity_walk {
    summary& s;
    double cumulative = 0;
    // All three begin at the starting equity, so a losing first trade already counts as drawdown.
    double equity, peak, lowest;
    double ratio_sum = 0;
    int64_t ratios = 0;
    int last_sign = 0;
    int64_t run_count = 0;
    std::vector<double> curve;
    std::map<int64_t, double> day_sums;
    double hold_sum = 0;

    explicit equity_walk(summary& out)
        : s(out), equity(out.starting_equity), peak(out.starting_equity), lowest(out.starting_equity) {}

    void take(const trade& t, int offset) {
        const double p = t.pnl;
        const int sign = p > 0 ? 1 : (p < 0 ? -1 : 0);
        // Trades of exactly 0 are passed over: +, +, 0, +, - makes two runs. z_score reads this
        // count.
        if (sign != 0 && sign != last_sign) ++run_count;
        if (sign != 0) last_sign = sign;
        cumulative += p;
        curve.push_back(cumulative);
        if (s.starting_equity > 0) step_equity(p);
        day_sums[day_number(t.exit_time, offset)] += p;
        const double hold = static_cast<double>(t.exit_time - t.entry_time) / 1e6;
        // The curve has just grown, so size 1 means the first trade. It seeds both bounds;
        // otherwise the minimum would start from 0.
        if (curve.size() == 1) s.min_hold_s = s.max_hold_s = hold;
        s.min_hold_s = std::min(s.min_hold_s, hold);
        s.max_hold_s = std::max(s.max_hold_s, hold);
        hold_sum += hold;
    }

    // The peak is raised before the drawdown is measured, so a new high has a drawdown of 0. From
    // 1000, +100 then -220 gives peak 1100, equity 880, dd 220 and rel 0.2.
    void step_equity(double p) {
        const double next = equity + p;
        peak = std::max(peak, next);
        const double dd = peak - next;
        const double rel = peak > 0 ? dd / peak : 0.0;
        // max_dd_rel belongs to the largest drawdown in money, while rel_dd is the largest
        // percentage, and they can come from different moments. A fall from 1000 to 800 and a
        // later one from 5000 to 4500 give max_dd 500 with 0.1, but rel_dd 0.2 with 200.
        if (dd > s.max_dd) s.max_dd = dd, s.max_dd_rel = rel;
        // Divides by the equity before the trade, so trades taken at or below zero equity add no
        // ratio.
        if (equity > 0) ratio_sum += next / equity, ++ratios;
        lowest = std::min(lowest, next);
        if (rel > s.rel_dd) s.rel_dd = rel, s.rel_dd_money = dd;
        equity = next;
    }
};

// Fits the curve against trade numbers 1..n, whose mean is (n + 1) / 2. A flat curve has syy 0 and
// gets no figures.
void regression(summary& s, const std::vector<double>& y) {
    const size_t n = y.size();
    if (n < 3) return;
    const double mx = (static_cast<double>(n) + 1) * 0.5;
    double my = 0;
    for (double v : y) my += v;
    my /= static_cast<double>(n);
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(i + 1) - mx, dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (!(sxx > 0 && syy > 0)) return;
    s.has_lr = true;
    s.lr_correlation = sxy / std::sqrt(sxx * syy);
    // The difference is the residual sum of squares; rounding can push it just below 0 on a nearly
    // straight curve, and the max keeps the root from becoming NaN.
    s.lr_std_error = std::sqrt(std::max(syy - sxy * sxy / sxx, 0.0) / static_cast<double>(n));
}

// Every weekday from the first to the last day with a result, days without one counting 0. Two passes over the
// span so that no list of days is held.
void sharpe(summary& s, const std::map<int64_t, double>& days) {
    if (days.empty()) return;
    const int64_t first = days.begin()->first, last = days.rbegin()->first;
    auto walk = [&](auto&& use) {
        auto it = days.begin();
        for (int64_t d = first; d <= last; ++d) {
            double v = 0;
            // The iterator moves on for weekend days too, though their sums are not used;
            // otherwise it would stick there and every later day would read 0.
            if (it != days.end() && it->first == d) v = (it++)->second;
            if (weekday_of_day(d) <= 4) use(v);
        }
    };
    int64_t n = 0;
    double sum = 0;
    walk([&](double v) { ++n, sum += v; });
    // Set before the minimum of 20 days is tested, so the count is there even without a ratio.
    s.sharpe_days = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    if (n <= 19) return;
    const double mean = sum / static_cast<double>(n);
    double sq = 0;
    walk([&](double v) { sq += (v - mean) * (v - mean); });
    const double sd = std::sqrt(sq / static_cast<double>(n - 1));
    if (sd > 0) s.has_sharpe = true, s.sharpe = mean / sd * sqrt_252;
}

// Positive means more runs than 2wl/n + 0.5, so wins and losses alternate; negative means they
// cluster. With 20 wins, 20 losses and 30 runs, x is 800, var about 15590 and the score 380 /
// 124.9, about 3.04.
void z_score(summary& s, int64_t runs) {
    const double w = s.won, l = s.lost, n = w + l, x = 2 * w * l;
    if (!(s.won > 0 && s.lost > 0 && n >= 30)) return;
    const double var = (x - n) * x / (n - 1);
    if (!(var > 0)) return;
    s.has_z_score = true;
    s.z_score = (n * (static_cast<double>(runs) - 0.5) - x) / std::sqrt(var);
}

}  // namespace

int64_t day_number(int64_t time_us, int display_offset_minutes) {
    return floor_div(time_us + static_cast<int64_t>(display_offset_minutes) * us_per_minute, us_per_day);
}

int hour_of_day(int64_t time_us, int display_offset_minutes) {
    // The remainder takes the dividend's sign, so hour -1 is brought back to 23 below.
    const int64_t h = floor_div(time_us + static_cast<int64_t>(display_offset_minutes) * us_per_minute, 3'600'000'000) % 24;
    return static_cast<int>(h < 0 ? h + 24 : h);
}

int weekday_of_day(int64_t day) {
    // Day 0 was a Thursday, which is 3 when Monday is 0.
    const int64_t w = (day + 3) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

civil_date civil_of_day(int64_t day) {
    // Counts from 1 March of year 0, which puts the leap day at the end of a year; an era is 400
    // years or 146097 days. Day 0 gives era 4, yoe 369, doy 306 and mp 10, hence 1 January, and
    // the added year makes it 1970.
    const int64_t z = day + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    civil_date d;
    d.mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
    return d;
}

// The list's order decides the runs. A trade of exactly 0 counts as priced but as neither won nor
// lost.
side_stats stats_of(const std::vector<const trade*>& trades, stat_unit unit) {
    side_stats s;
    s.trades = static_cast<int32_t>(trades.size());
    s.unit = unit;
    run_walk run{s};
    for (const trade* t : trades) {
        double v = 0;
        if (!value_of(*t, unit, v)) continue;
        ++s.priced;
        s.net += v;
        if (v > 0) {
            ++s.won;
            s.gross_profit += v;
            if (s.won == 1 || v > s.largest_win) s.largest_win = v;
            run.extend(1, v);
        } else if (v < 0) {
            ++s.lost;
            s.gross_loss += v;
            if (s.lost == 1 || v < s.largest_loss) s.largest_loss = v;
            run.extend(-1, v);
        } else {
            continue;
        }
        s.has_extremes = true;
        // Read before the final close() resets the run, so these describe the streak still going
        // at the end of the list.
        s.current_win_run = run.sign > 0 ? run.len : 0;
        s.current_loss_run = run.sign < 0 ? run.len : 0;
    }
    run.close();
    finish_averages(s, run);
    return s;
}

summary summarize(const std::vector<trade>& trades, double starting_equity, int display_offset_minutes) {
    summary s;
    const std::vector<const trade*> order = by_exit_time(trades);
    s.trades = static_cast<int32_t>(order.size());
    std::vector<const trade*> longs, shorts;
    // Splitting the sorted list keeps each side in exit order, which its runs depend on.
    for (const trade* t : order) (t->is_long ? longs : shorts).push_back(t);
    s.all = stats_of(order, stat_unit::money);
    s.longs = stats_of(longs, stat_unit::money);
    s.shorts = stats_of(shorts, stat_unit::money);

    const side_stats& a = s.all;
    s.priced = a.priced;
    s.won = a.won;
    s.lost = a.lost;
    s.gross_profit = a.gross_profit;
    s.gross_loss = a.gross_loss;
    s.net = a.net;
    s.longest_win_run = a.longest_win_run;
    s.longest_loss_run = a.longest_loss_run;
    s.current_win_run = a.current_win_run;
    s.current_loss_run = a.current_loss_run;
    s.unpriced = s.trades - s.priced;
    s.starting_equity = starting_equity;

    // The walk's constructor reads s.starting_equity, so that must be assigned first.
    equity_walk w(s);
    for (const trade* t : order)
        if (t->priced) w.take(*t, display_offset_minutes);

    if (s.gross_loss < 0) s.has_profit_factor = true, s.profit_factor = s.gross_profit / -s.gross_loss;
    if (s.priced > 0) {
        // Trades of exactly 0 stay in the divisor: 5 won, 4 lost and 1 at zero give 0.5.
        s.win_rate = static_cast<double>(s.won) / s.priced;
        s.expectancy = s.net / s.priced;
        s.has_hold = true;
        s.avg_hold_s = w.hold_sum / s.priced;
        s.has_equity = starting_equity > 0;
        if (starting_equity > 0 && w.lowest < starting_equity) s.abs_dd = starting_equity - w.lowest;
    } else {
        s.min_hold_s = s.max_hold_s = 0;
    }
    if (s.max_dd > 0) s.has_recovery = true, s.recovery_factor = s.net / s.max_dd;
    const double final_equity = starting_equity + w.cumulative;
    if (w.ratios > 0 && starting_equity > 0 && final_equity > 0) {
        s.has_hpr = true;
        s.ahpr = w.ratio_sum / static_cast<double>(w.ratios);
        // The geometric mean return per trade: 1000 growing to 1210 over 2 ratios gives 1.1. The
        // check for a positive final equity keeps pow away from a negative base, which would give
        // NaN.
        s.ghpr = std::pow(final_equity / starting_equity, 1.0 / static_cast<double>(w.ratios));
    }
    regression(s, w.curve);
    sharpe(s, w.day_sums);
    z_score(s, w.run_count);
    return s;
}

}  // namespace routing::perf
