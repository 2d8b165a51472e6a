// The performance ledger's cost on the recording thread: source events at a fixed rate from one thread (as the core
// thread records them) into a real performance.db in a temporary folder, timed per call, while another thread reads
// the source's rows back all the time; then how long the writer needs to write what is still queued.
//
//   bench_perf_ledger [events_per_second=20000] [seconds=5]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "src/routing/perf/perf_ledger.h"

namespace {

using clk = std::chrono::steady_clock;

routing::mt_event event_of(uint64_t ticket) {
    routing::mt_event e;
    e.kind = routing::event_kind::open;
    e.ticket = e.position_id = ticket;
    e.symbol = "EURUSD";
    e.lots = e.position_lots = 0.5;
    e.price = 1.08543;
    e.pkind = routing::price_kind::ask;
    e.stop_loss = 1.08123;
    e.is_buy = e.position_is_buy = true;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_perf_ledger_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "performance.db").string();
    if (!routing::perf_open(path)) {
        std::printf("performance.db could not be opened in %s\n", dir.string().c_str());
        return 1;
    }
    constexpr long long source = 4242;
    std::atomic<bool> reading{true};
    std::atomic<long> loads{0};
    std::thread reader([&] {
        std::vector<routing::perf::row> rows;
        while (reading.load()) {
            routing::perf_load(source, 0, 0, rows);
            ++loads;
        }
    });

    const long total = static_cast<long>(rate) * seconds;
    std::vector<int64_t> cost;
    cost.reserve(static_cast<size_t>(total));
    const std::vector<int> targets{3, 7};
    const auto step = std::chrono::nanoseconds(1000000000LL / rate);
    const auto t0 = clk::now();
    for (long i = 0; i < total; ++i) {
        std::this_thread::sleep_until(t0 + step * i);
        const auto e = event_of(static_cast<uint64_t>(i + 1));
        const auto a = clk::now();
        routing::perf_record(source, "MT5_Sim_Broker_Ltd_5550001", e, "lots", routing::perf_verdict::copied,
                             routing::no_route, targets);
        cost.push_back(std::chrono::duration_cast<std::chrono::microseconds>(clk::now() - a).count());
    }
    reading = false;
    reader.join();
    // The writer is done when a read sees every row.
    const auto d0 = clk::now();
    std::vector<routing::perf::row> rows;
    while (routing::perf_load(source, 0, 0, rows) && static_cast<long>(rows.size()) < total &&
           clk::now() - d0 < std::chrono::seconds(10)) {
    }
    const auto drained_ms = std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - d0).count();
    routing::perf_close();

    bench::print_percentiles("perf_record", cost);
    std::printf("rows written %zu of %ld, drained %lld ms after the burst, %ld reads during it\n", rows.size(), total,
                static_cast<long long>(drained_ms), loads.load());
    std::filesystem::remove_all(dir);
    return static_cast<long>(rows.size()) == total ? 0 : 1;
}
