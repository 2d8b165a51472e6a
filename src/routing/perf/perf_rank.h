#pragma once
// Scores in R and the ranking of sources. A source is rated once it has ten trades with R that are not all equal;
// its score is the t-statistic of its mean R. The ranking also gives each source its average rank over the last ten
// distinct exit times of trades with R, so a source that only just climbed is told apart from a steady one.
// Pure computation; sorts are stable, so sources that compare equal keep the order given.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/perf/perf_trades.h"

namespace routing::perf {

struct source_score {
    int64_t source_id = 0;
    std::string name;
    int32_t trades = 0;
    int32_t priced = 0;
    int32_t with_r = 0;
    double mean_r = 0;
    double sd_r = 0;
    double sum_r = 0;
    int32_t won = 0;
    double win_rate = 0;
    bool rated = false;
    double score = 0;
    bool has_profit_factor = false;
    double profit_factor = 0;
    bool has_drawdown = false;
    double max_dd_r = 0;
    double cur_dd_r = 0;
    bool has_top_share = false;
    double top_share = 0;
    int64_t last_exit_us = 0;
    int32_t rank = 0;  // from 1; 0 when not rated
    bool has_avg_rank = false;
    double avg_rank = 0;
};

source_score score_trades(const std::vector<trade>& trades, int64_t source_id, const std::string& name);

// Sorts into ranking order (rated first, higher score, more trades with R, then name byte-wise) and numbers the
// rated sources from 1.
void assign_ranks(std::vector<source_score>& scores);

std::vector<source_score> rank_sources(const std::vector<source_trades>& sources);

}  // namespace routing::perf
