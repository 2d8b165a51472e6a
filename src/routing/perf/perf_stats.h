#pragma once
// The figures of a list of closed trades: counts, sums and runs per side, and the summary every performance page,
// rule and the entry filter read (drawdowns, Sharpe ratio, Z-score, holding times and returns, the regression of
// the equity curve). A figure that may be undefined has a has_ flag; while it is false the value stays 0.
//
// Pure computation: the display offset (minutes east of UTC) only shifts the day boundaries of the Sharpe series.
// Trades are taken by exit time, stably, so ties keep the order in which they were built.
#include <cstdint>
#include <vector>

#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

// Which value of a trade a statistic reads: money counts the priced trades' pnl, r the trades with R.
enum class stat_unit : int32_t { money = 0, r = 1 };

struct side_stats {
    int32_t trades = 0;
    int32_t priced = 0;  // trades with a value in the unit
    stat_unit unit = stat_unit::money;
    int32_t won = 0;
    int32_t lost = 0;
    double gross_profit = 0;
    double gross_loss = 0;
    double net = 0;
    bool has_avg_win = false;
    double avg_win = 0;
    bool has_avg_loss = false;
    double avg_loss = 0;
    bool has_extremes = false;
    double largest_win = 0;
    double largest_loss = 0;
    int32_t win_runs = 0;
    int32_t loss_runs = 0;
    int32_t longest_win_run = 0;
    int32_t longest_loss_run = 0;
    bool has_avg_win_run = false;
    double avg_win_run = 0;
    bool has_avg_loss_run = false;
    double avg_loss_run = 0;
    int32_t current_win_run = 0;
    int32_t current_loss_run = 0;
    double best_win_run_money = 0;   // the *_money figures are in the list's unit
    double worst_loss_run_money = 0;
    double longest_win_run_money = 0;
    double longest_loss_run_money = 0;
    int32_t best_win_run_len = 0;
    int32_t worst_loss_run_len = 0;
    bool has_avg_win_run_money = false;
    double avg_win_run_money = 0;
    bool has_avg_loss_run_money = false;
    double avg_loss_run_money = 0;
};

struct summary {
    int32_t trades = 0;
    int32_t priced = 0;
    int32_t unpriced = 0;
    int32_t won = 0;
    int32_t lost = 0;
    double gross_profit = 0;
    double gross_loss = 0;
    double net = 0;
    bool has_profit_factor = false;
    double profit_factor = 0;
    double win_rate = 0;
    double expectancy = 0;
    double starting_equity = 0;
    bool has_equity = false;
    double max_dd_rel = 0;
    double max_dd = 0;
    int32_t longest_win_run = 0;
    int32_t longest_loss_run = 0;
    int32_t current_win_run = 0;
    int32_t current_loss_run = 0;
    bool has_sharpe = false;
    double sharpe = 0;
    int32_t sharpe_days = 0;
    bool has_z_score = false;
    double z_score = 0;
    bool has_hold = false;
    double avg_hold_s = 0;
    double min_hold_s = 0;
    double max_hold_s = 0;
    double abs_dd = 0;
    double rel_dd = 0;
    double rel_dd_money = 0;
    bool has_recovery = false;
    double recovery_factor = 0;
    bool has_hpr = false;
    double ahpr = 0;
    double ghpr = 0;
    bool has_lr = false;
    double lr_correlation = 0;
    double lr_std_error = 0;
    side_stats all;
    side_stats longs;
    side_stats shorts;
};

// Counts and runs of the trades in the given order; a value of exactly 0 neither ends nor extends a run, and ties
// between runs keep the earlier one.
side_stats stats_of(const std::vector<const trade*>& trades, stat_unit unit);

summary summarize(const std::vector<trade>& trades, double starting_equity, int display_offset_minutes);

// Whole days since 1970-01-01 of a time shifted by the offset, rounded toward minus infinity.
int64_t day_number(int64_t time_us, int display_offset_minutes);
// The hour of the day (0..23) of a time shifted by the offset; hours count toward minus infinity like days.
int hour_of_day(int64_t time_us, int display_offset_minutes);
// 0 Monday ... 6 Sunday of a day number.
int weekday_of_day(int64_t day);
// The calendar date of a day number, proleptic Gregorian: month 1..12, day of the month 1..31.
struct civil_date {
    int year = 1970;
    int month = 1;
    int mday = 1;
};
civil_date civil_of_day(int64_t day);

}  // namespace routing::perf
