// The performance entry filter's cost on the copy path, against a real performance.db in a temporary folder:
// decisions without a due evaluation (the steady clock held still, so the rule is not evaluated again), timed per
// call; then one evaluation over a ledger of that many rows, which runs with the filter's one lock held.
//
//   bench_perf_filter [ledger_rows=100000] [decisions=200000]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"
#include "src/config/running_config.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_ledger.h"
#include "src/routing/perf/perf_stats.h"

namespace {

using clk = std::chrono::steady_clock;
constexpr long long source = 4242;

routing::mt_event event_of(routing::event_kind kind, uint64_t ticket, double price) {
    routing::mt_event e;
    e.kind = kind;
    e.ticket = e.position_id = ticket;
    e.symbol = "EURUSD";
    e.lots = 0.5;
    e.price = price;
    e.pkind = routing::price_kind::fill;
    e.stop_loss = price - 0.002;
    e.is_buy = e.position_is_buy = true;
    return e;
}

void print_ns(const char* what, std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return static_cast<double>(v[static_cast<size_t>((v.size() - 1) * q)]) / 1000.0; };
    std::printf("%-22s n=%zu p50=%.2f us p99=%.2f us max=%.2f us\n", what, v.size(), at(0.5), at(0.99),
                static_cast<double>(v.back()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const long decisions = argc > 2 ? std::atol(argv[2]) : 200000;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_perf_filter_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (!routing::perf_open((dir / "performance.db").string())) {
        std::printf("performance.db could not be opened in %s\n", dir.string().c_str());
        return 1;
    }
    // The house switch lives in the running configuration's config.json, here in the bench's own folder.
    qvpaths::set_data_root((dir / "root").string());
    qvpaths::ensure_data_root();
    auto log = std::make_shared<qv_log>(gtstring<char>((dir / "main.log").string()), false, 0, 0x20, 6);
    auto config = std::make_shared<config_handler>(false, log, gtstring<char>());
    running_config::install(config);
    std::atomic<long long> steady{1'000'000};
    routing::perf_filter_set_clocks([&] { return steady.load(); }, [] { return 1'700'000'000'000LL; });
    routing::perf_filter_set_house_enabled(true);

    // Trades that mostly win, so the rule allows and every entry goes through the clause check as well.
    for (long i = 0; i < rows / 2; ++i) {
        const auto id = static_cast<uint64_t>(i + 1);
        const double exit = i % 3 == 0 ? 1.0990 : 1.1020;
        routing::perf_record(source, "bench", event_of(routing::event_kind::open, id, 1.1000), "lots",
                             routing::perf_verdict::copied, routing::no_route, {1});
        routing::perf_record(source, "bench", event_of(routing::event_kind::close, id, exit), "lots",
                             routing::perf_verdict::copied, routing::no_route, {1});
    }
    std::vector<std::string> messages;
    const std::string rule =
        "{\"v\": 1, \"enabled\": true, \"window\": {\"trades\": 100, \"days\": 0}, \"min_trades\": 50, "
        "\"thresholds\": {\"profit_factor\": {\"block_below\": 1.0, \"allow_above\": 1.2}}, "
        "\"deny\": [{\"symbol\": \"XAUUSD\", \"hours\": [22, 3]}]}";
    if (!routing::perf_filter_rule_set(source, rule, messages)) {
        std::printf("the rule was refused: %s\n", messages.empty() ? "?" : messages[0].c_str());
        return 1;
    }

    // One evaluation: the rule change makes the next event evaluate at once, over every row.
    routing::filter_answer answer;
    std::vector<routing::perf::row> loaded;
    routing::perf_load(source, 0, 0, loaded);  // the writer has written every row before the timing starts
    // The parts of an evaluation on their own: reading the rows back, building and summarizing the trades.
    const auto l0 = clk::now();
    routing::perf_load(source, 0, 0, loaded);
    const auto l1 = clk::now();
    const auto trades = routing::perf::build_trades(loaded, routing::perf::multiplier_one);
    const auto l2 = clk::now();
    const auto figures = routing::perf::summarize(trades, 10000.0, 0);
    const auto l3 = clk::now();
    const auto ms = [](auto d) { return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) / 1000.0; };
    std::printf("parts: load %.1f ms, %zu trades built %.1f ms, all summarized %.1f ms (net %.4f)\n", ms(l1 - l0),
                trades.size(), ms(l2 - l1), ms(l3 - l2), figures.net);
    const auto e0 = clk::now();
    routing::perf_filter_decide(source, "bench", event_of(routing::event_kind::open, 1u << 30, 1.1), false, answer);
    const auto eval_us = std::chrono::duration_cast<std::chrono::microseconds>(clk::now() - e0).count();
    std::printf("evaluation over %zu ledger rows: %.1f ms (verdict %d: %s)\n", loaded.size(),
                static_cast<double>(eval_us) / 1000.0, answer.verdict, answer.reason.c_str());

    // Decisions without a due evaluation: new entries (clause check included) and follow-ups, alternating.
    std::vector<int64_t> entries, follow_ups;
    entries.reserve(static_cast<size_t>(decisions / 2));
    follow_ups.reserve(static_cast<size_t>(decisions / 2));
    for (long i = 0; i < decisions; ++i) {
        const bool entry = i % 2 == 0;
        const auto e = event_of(entry ? routing::event_kind::open : routing::event_kind::modify_bracket,
                                static_cast<uint64_t>((1u << 31) + i), 1.1);
        const auto a = clk::now();
        routing::perf_filter_decide(source, "bench", e, false, answer);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clk::now() - a).count();
        (entry ? entries : follow_ups).push_back(ns);
    }
    print_ns("decision, new entry", entries);
    print_ns("decision, follow-up", follow_ups);

    routing::perf_filter_close();
    routing::perf_close();
    running_config::install(nullptr);
    config.reset();
    routing::perf_filter_set_clocks(nullptr, nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
