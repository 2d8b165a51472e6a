/*
 * Scores trade sources by their R multiples and puts them in ranking order. score_sorted does the
 * arithmetic for both score_trades and rank_sources on a prefix of a list in exit-time order,
 * which lets rank_sources replay the table as it stood at earlier moments. Those replays give the
 * average rank, the full lists the final score and rank. ranks_before is the one ordering rule
 * behind assign_ranks and rank_sources alike.
 */
#include "src/routing/perf/perf_rank.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace routing::perf {

namespace {

// Compared with the trades that have an R value, not with all trades: nine of them leave a source
// unrated.
constexpr size_t rated_from = 10;
constexpr size_t rank_points = 10;

// Scores the first `count` trades of a list already in exit-time order.
source_score score_sorted(const std::vector<const trade*>& sorted, size_t count, int64_t source_id,
                          const std::string& name) {
    source_score s;
    s.source_id = source_id;
    s.name = name;
    s.trades = static_cast<int32_t>(count);
    // The curve and its peak start at 0, so an opening loss is already a drawdown: -1, +3, -2
    // gives sums -1, 2, 0 and a largest and current drawdown of 2.
    double cumulative = 0, peak = 0, positive = 0, negative = 0, largest = 0;
    for (size_t i = 0; i < count; ++i) {
        const trade& t = *sorted[i];
        if (t.priced) ++s.priced;
        s.last_exit_us = std::max(s.last_exit_us, t.exit_time);
        if (!t.has_r) continue;
        const double r = t.r_multiple;
        ++s.with_r;
        s.sum_r += r;
        // A result of exactly 0 is neither won nor lost but counts in with_r, so it lowers the win
        // rate.
        if (r > 0) ++s.won, positive += r, largest = std::max(largest, r);
        if (r < 0) negative += r;
        cumulative += r;
        peak = std::max(peak, cumulative);
        s.max_dd_r = std::max(s.max_dd_r, peak - cumulative);
    }
    if (s.with_r > 0) {
        s.mean_r = s.sum_r / s.with_r;
        s.win_rate = static_cast<double>(s.won) / s.with_r;
        s.has_drawdown = true;
        s.cur_dd_r = peak - cumulative;
        if (s.with_r > 1) {
            double sq = 0;
            for (size_t i = 0; i < count; ++i)
                if (sorted[i]->has_r) sq += (sorted[i]->r_multiple - s.mean_r) * (sorted[i]->r_multiple - s.mean_r);
            s.sd_r = std::sqrt(sq / (s.with_r - 1));
        }
    }
    if (negative < 0) s.has_profit_factor = true, s.profit_factor = positive / -negative;
    // Losses can shrink the sum below the best trade, hence the cap: +5 and -3 give 5 / 2 = 2.5,
    // stored as 1.
    if (s.sum_r > 0 && largest > 0) s.has_top_share = true, s.top_share = std::min(largest / s.sum_r, 1.0);
    // Equal results have no spread and stay unrated, which avoids a division by zero. A mean of
    // 0.2 over 25 trades with deviation 1 scores 0.2 * 5 / 1 = 1.
    if (static_cast<size_t>(s.with_r) >= rated_from && s.sd_r > 0) {
        s.rated = true;
        s.score = s.mean_r * std::sqrt(static_cast<double>(s.with_r)) / s.sd_r;
    }
    return s;
}

bool ranks_before(const source_score& a, const source_score& b) {
    if (a.rated != b.rated) return a.rated;
    if (a.rated) {
        if (a.score != b.score) return a.score > b.score;
        if (a.with_r != b.with_r) return a.with_r > b.with_r;
    }
    return a.name < b.name;  // std::string compares byte-wise; a prefix comes first
}

// The indexes of the scores in ranking order (stable).
std::vector<size_t> ranking_order(const std::vector<source_score>& scores) {
    std::vector<size_t> order(scores.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return ranks_before(scores[a], scores[b]); });
    return order;
}

// Calls `use(index, rank)` for every rated score, in ranking order.
template <typename F>
void number(const std::vector<source_score>& scores, const std::vector<size_t>& order, F&& use) {
    int32_t next = 0;
    for (size_t i : order)
        if (scores[i].rated) use(i, ++next);
}

}  // namespace

source_score score_trades(const std::vector<trade>& trades, int64_t source_id, const std::string& name) {
    const auto sorted = by_exit_time(trades);
    return score_sorted(sorted, sorted.size(), source_id, name);
}

// Reorders the caller's vector, so indexes taken earlier no longer fit. Equal scores still get
// different ranks.
void assign_ranks(std::vector<source_score>& scores) {
    std::stable_sort(scores.begin(), scores.end(), ranks_before);
    int32_t next = 0;
    for (source_score& s : scores) s.rank = s.rated ? ++next : 0;
}

std::vector<source_score> rank_sources(const std::vector<source_trades>& sources) {
    const size_t n = sources.size();
    std::vector<std::vector<const trade*>> sorted;
    std::vector<source_score> scores;
    std::vector<int64_t> points;
    sorted.reserve(n);
    scores.reserve(n);
    for (const source_trades& src : sources) {
        sorted.push_back(by_exit_time(src.trades));
        scores.push_back(score_sorted(sorted.back(), sorted.back().size(), src.source_id, src.name));
        for (const trade& t : src.trades)
            if (t.has_r) points.push_back(t.exit_time);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Keeps the newest ten distinct exit times; unique needs the sort before it.
    if (points.size() > rank_points) points.erase(points.begin(), points.end() - rank_points);

    std::vector<double> rank_sum(n, 0);
    std::vector<int> times_ranked(n, 0);
    for (int64_t p : points) {
        std::vector<source_score> at;
        at.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const auto& list = sorted[i];
            // Includes trades closed exactly at p: for exits 10, 20, 20, 30 and p = 20 the prefix
            // holds 3.
            const auto end = std::upper_bound(list.begin(), list.end(), p,
                                              [](int64_t v, const trade* t) { return v < t->exit_time; });
            at.push_back(score_sorted(list, static_cast<size_t>(end - list.begin()), sources[i].source_id,
                                      sources[i].name));
        }
        number(at, ranking_order(at), [&](size_t i, int32_t rank) {
            rank_sum[i] += rank;
            ++times_ranked[i];
        });
    }

    const std::vector<size_t> order = ranking_order(scores);
    number(scores, order, [&](size_t i, int32_t rank) { scores[i].rank = rank; });
    std::vector<source_score> result;
    result.reserve(n);
    for (size_t i : order) {
        // Points where the source was not yet rated stay out of the divisor: ranks 1 and 2 plus an
        // unrated point average 1.5.
        if (times_ranked[i] > 0) {
            scores[i].has_avg_rank = true;
            scores[i].avg_rank = rank_sum[i] / times_ranked[i];
        }
        // Moved only after its ranks are written; each index occurs once in order.
        result.push_back(std::move(scores[i]));
    }
    return result;
}

}  // namespace routing::perf
