// Books 100,000 copies (reserve, record_sent, on_open_order, on_fill) from four threads while the writer runs, and
// measures each booking call; then checks that every row and fill reached orders.db after close.
//   bench_order_registry [copies] [threads]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/routing/registry/order_registry.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Returns the first column of the query's first row. The result starts at -1 and keeps that value
// if the open, the prepare or the step fails, so a failed read can't pass for an empty table, and
// it never equals the expected number of copies.
long long count_of(const std::string& path, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_open(path.c_str(), &h) == SQLITE_OK && sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    // The statement goes before its connection, because sqlite3_close refuses while a statement is
    // still open. Both calls accept null, so the failure paths run through here too.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
}

// Partially reorders the caller's vector instead of copying it, so the samples lose their booking
// order. The index is p times the size, capped at the last element: four samples at 0.50 give
// index 2, the upper of the middle two.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    char folder[] = "/tmp/vlx-bench-XXXXXX";
    if (!mkdtemp(folder)) return 2;
    const std::string path = std::string(folder) + "/orders.db";

    auto& reg = routing::registry();
    if (!reg.open(path)) return 2;
    const int64_t lo = int64_t{7} << 32;
    // Uids are claimed as one block before any thread starts, and 0 counts as a refusal. The block
    // is counted back from the returned ceiling: with 100,000 copies, first_uid is ceiling -
    // 100,100 and the highest uid used is ceiling - 101.
    const int64_t ceiling = reg.uid_block_reserve(copies + 100, lo, lo + 0xFFFFFFFFLL);
    if (ceiling == 0) return 2;
    const int64_t first_uid = ceiling - (copies + 100);

    // One latency vector per operation per thread: reserve, record_sent, on_open_order, on_fill.
    std::vector<std::vector<std::vector<double>>> lat(threads, std::vector<std::vector<double>>(4));
    std::vector<std::thread> pool;
    const auto t0 = clock_type::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (auto& v : lat[t]) v.reserve(copies / threads + 1);
            // Each thread strides through its own indices, so uid, ticket and execution id, all
            // derived from i, are unique without a shared counter. Ten copies on four threads
            // split 3, 3, 2, 2, which the reserve above covers with 10 / 4 + 1 = 3.
            for (int i = t; i < copies; i += threads) {
                routing::order_row row;
                row.target_id = 1 + i % 3;
                // The top bit is set, so the signed source id is negative; 17 different sources
                // occur.
                row.source_id = static_cast<int64_t>(0x8000000000000000ULL | static_cast<uint64_t>(i % 17));
                row.ticket = 1000000 + i;
                row.posid = row.ticket;
                row.role = "entry";
                row.symbol = "ES";
                row.conid = 495512557;
                row.action = i % 2 ? "BUY" : "SELL";
                row.otype = "LMT";
                row.osize = 2;
                row.lmt = 5000.25;
                row.account = "DU0001";
                // The elapsed time is computed before push_back runs, so storing the sample is not
                // part of it. Only thread t writes to lat[t], so no lock is needed.
                auto timed = [&](int op, auto&& fn) {
                    const auto a = clock_type::now();
                    fn();
                    lat[t][op].push_back(std::chrono::duration<double, std::micro>(clock_type::now() - a).count());
                };
                timed(0, [&] { reg.reserve(row); });
                // The uid is set only after the reserve call; the three later bookings of this
                // copy all carry it.
                row.uid = first_uid + i;
                row.status = "PendingSubmit";
                timed(1, [&] { reg.record_sent(row); });
                routing::status_report s{row.target_id, row.uid, "Submitted", 0, 2, 5000.25, 0, 900000 + i, i};
                timed(2, [&] { reg.on_open_order(s); });
                routing::fill_report f{row.target_id, "exec." + std::to_string(i), row.uid, 2, 5000.5, "DU0001"};
                timed(3, [&] { reg.on_fill(f); });
            }
        });
    }
    for (auto& th : pool) th.join();
    const double booking_s = std::chrono::duration<double>(clock_type::now() - t0).count();
    const auto c0 = clock_type::now();
    // Timed apart from the bookings, and finished before count_of opens the same database on its
    // own connection.
    reg.close();
    const double close_s = std::chrono::duration<double>(clock_type::now() - c0).count();

    const char* names[] = {"reserve", "record_sent", "on_open_order", "on_fill"};
    std::vector<double> all;
    double worst_p99 = 0;
    std::printf("%d copies from %d threads in %.2f s; close wrote the rest in %.2f s\n", copies, threads, booking_s,
                close_s);
    for (int op = 0; op < 4; ++op) {
        std::vector<double> v;
        for (auto& per_thread : lat) v.insert(v.end(), per_thread[op].begin(), per_thread[op].end());
        all.insert(all.end(), v.begin(), v.end());
        const double p50 = percentile(v, 0.50), p99 = percentile(v, 0.99), max = *std::max_element(v.begin(), v.end());
        // The target is held against the slowest operation's p99, since the pooled figure could
        // hide one slow call among three fast ones.
        worst_p99 = std::max(worst_p99, p99);
        std::printf("  %-14s p50 %6.2f us  p99 %6.2f us  max %8.1f us\n", names[op], p50, p99, max);
    }
    std::printf("  %-14s p50 %6.2f us  p99 %6.2f us\n", "every booking", percentile(all, 0.50), percentile(all, 0.99));
    const long long rows = count_of(path, "SELECT COUNT(*) FROM orders");
    const long long fills = count_of(path, "SELECT COUNT(*) FROM fills");
    std::printf("orders.db after close: %lld rows, %lld fills (expected %d each)\n", rows, fills, copies);
    std::filesystem::remove_all(folder);
    const bool ok = rows == copies && fills == copies && worst_p99 < 20.0;
    std::printf("%s\n", ok ? "OK" : "TARGET MISSED (p99 under 20 us, every row written)");
    // 1 means a missed target or missing rows; setup failures return 2 earlier.
    return ok ? 0 : 1;
}
