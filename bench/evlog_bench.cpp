// The order trail's cost on the writing thread: INGEST-sized lines from several threads at a fixed total rate through
// the shared asynchronous log thread into a real main.csv (in a temporary folder), timed per call; then every line
// is counted in the file. Last, the cost of a call while the trail is switched off.
//
//   bench_evlog [lines_per_second=20000] [seconds=5] [threads=8]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "liball/std/log_qv.h"
#include "src/core/evlog.h"

namespace {

using clk = std::chrono::steady_clock;

int64_t ns_since(clk::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clk::now() - t0).count();
}

// One line as the routing run writes it for a source event.
void ingest_line(uint64_t ticket) {
    if (!evlog::enabled()) return;
    evlog::ev(evlog::INGEST, evlog::ctx{"MT5_Sim_Broker_Ltd_5550001", 0, ticket, ticket}, "routing_run_event",
              "{} armed={} sym={} buy={} posbuy={} lots={:.2f} poslots={:.2f} sl={:.5f} tp={:.5f} type={} ot={} "
              "price={:.5f} stoplimit={:.5f} pk={} spos={}",
              "open", 1, "EURUSD", 1, 1, 0.5, 0.5, 1.08123, 1.09456, "MKT", 0, 1.08543, 0.0, "ask", "-");
}

size_t lines_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
    if (rate <= 0 || seconds <= 0 || threads <= 0) return 2;

    const auto dir = std::filesystem::temp_directory_path() / ("vlx-evlog-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    qv_log::set_async(true);
    evlog::init(dir.string(), 1024, 0);
    const uint64_t seq0 = evlog::sequence();

    // Each thread writes its share at an even pace; the time of every call is kept by its thread.
    const int per_thread = rate * seconds / threads;
    const auto period = std::chrono::nanoseconds(1000000000LL * threads / rate);
    std::vector<std::vector<int64_t>> took(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    const auto start = clk::now() + std::chrono::milliseconds(20);
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto& mine = took[static_cast<size_t>(t)];
            mine.reserve(static_cast<size_t>(per_thread));
            auto next = start + period * t / threads;
            for (int i = 0; i < per_thread; ++i) {
                std::this_thread::sleep_until(next);
                next += period;
                const auto t0 = clk::now();
                ingest_line(static_cast<uint64_t>(t) * 1000000 + static_cast<uint64_t>(i));
                mine.push_back(ns_since(t0));
            }
        });
    for (auto& th : pool) th.join();
    const uint64_t expected = static_cast<uint64_t>(per_thread) * static_cast<uint64_t>(threads);
    for (int i = 0; i < 3000 && evlog::sequence() < seq0 + 1 + expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<int64_t> all;
    for (const auto& v : took) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const auto at = [&](double q) { return all[static_cast<size_t>(static_cast<double>(all.size() - 1) * q)]; };
    std::printf("%llu lines from %d threads at %d/s: per call p50=%.2f us p99=%.2f us p99.9=%.2f us max=%.2f us\n",
                static_cast<unsigned long long>(expected), threads, rate, at(0.5) / 1000.0, at(0.99) / 1000.0,
                at(0.999) / 1000.0, all.back() / 1000.0);
    const size_t in_file = lines_in(dir / "main.csv");
    std::printf("lines in main.csv: %zu of %llu (+1 header) - %s\n", in_file, static_cast<unsigned long long>(expected),
                in_file == expected + 1 ? "every line written" : "LINES MISSING");

    // Switched off: the writers' own test first, as on the copy path.
    evlog::set_enabled(false);
    constexpr int off_calls = 10000000;
    const auto t0 = clk::now();
    for (int i = 0; i < off_calls; ++i) ingest_line(static_cast<uint64_t>(i));
    const double off_ns = static_cast<double>(ns_since(t0)) / off_calls;
    std::printf("switched off: %.2f ns per call (%d calls)\n", off_ns, off_calls);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return in_file == expected + 1 ? 0 : 1;
}
