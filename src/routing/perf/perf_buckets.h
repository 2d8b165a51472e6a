#pragma once
// Breakdowns of a source's priced trades by a key of the entry (symbol, local hour, weekday, month) and the small
// integer cell keys of the dashboard's heat maps. Times are the entry time shifted by a display offset in minutes
// (east of UTC positive). Pure computation; a key function captures only its integer arguments.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

struct bucket {
    std::string key;
    int32_t n = 0;  // priced trades, at least 1
    int32_t won = 0;
    double net = 0;
    double gross_profit = 0;
    double gross_loss = 0;
    bool has_profit_factor = false;
    double profit_factor = 0;
    double win_rate = 0;
    double expectancy = 0;
};

// One heat-map cell, filled by the dashboard from the trades with R.
struct cell {
    int32_t n = 0;
    double avg_r = 0;
    double sum_r = 0;
    int32_t won = 0;
};

using key_fn = std::function<std::string(const trade&)>;
using cell_key_fn = std::function<int32_t(const trade&)>;

// One bucket per key that holds a priced trade, in byte-wise key order.
std::vector<bucket> buckets(const std::vector<trade>& trades, const key_fn& key);

key_fn by_symbol();
key_fn by_hour(int offset_minutes);     // "00" ... "23"
key_fn by_weekday(int offset_minutes);  // "1" Monday ... "7" Sunday
key_fn by_month(int offset_minutes);    // "01" ... "12"
cell_key_fn cell_by_weekday(int offset_minutes);                  // 0 Monday ... 6 Sunday
cell_key_fn cell_by_hour_block(int offset_minutes, int block_hours);  // hour / block length

}  // namespace routing::perf
