// How fast a connector's set resolves a symbol: from the cache, and on a miss that reads the row and its contract
// from a set of 1,000 rows, with four threads resolving at once. Aims: cached under 2 us, a miss under 1 ms.
//
//   mapping_resolve_bench [folder]   (default: /dev/shm when present, else the temporary folder)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "src/mapping/mapping_db.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int rows = 1000;
constexpr int threads = 4;

std::string symbol_of(int i) { return "SYM" + std::to_string(i); }

// The set's rows are written in one transaction on a connection of their own: 1,000 single saves would measure
// the disk, not the resolution.
bool fill(const std::string& path) {
    sqlite3* h = nullptr;
    if (sqlite3_open(path.c_str(), &h) != SQLITE_OK) return false;
    std::string sql = "BEGIN;INSERT INTO mapping_set(id,name,set_type) VALUES(1,'bench',0);";
    for (int i = 1; i <= rows; ++i) {
        const std::string n = std::to_string(i);
        sql += "INSERT INTO contract(uid,conid,symbol,sec_type,exchange,currency) VALUES(" + n + "," + n + "000,'C" +
               n + "','STK','SMART','USD');";
        sql += "INSERT INTO mapping(set_id,symbol,ib_key,target_kind,target_ref,conv_fac) VALUES(1,'" + symbol_of(i) +
               "','conid:" + n + "000',0," + n + ",1.5);";
    }
    sql += "COMMIT;";
    const bool ok = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

struct figures {
    double mean_us = 0, p50_us = 0, p99_us = 0, max_us = 0;
};

figures summarise(std::vector<double>& us) {
    figures f;
    if (us.empty()) return f;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    f.mean_us = sum / static_cast<double>(us.size());
    f.p50_us = us[us.size() / 2];
    f.p99_us = us[us.size() * 99 / 100];
    f.max_us = us.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    if (base.empty()) base = std::filesystem::temp_directory_path().string();
    std::string folder = base + "/vlx-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    const std::string path = folder + "/mappings.db";
    mapping::mapping_db store;
    if (!store.open(path) || (store.close(), !fill(path)) || !store.open(path)) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", path.c_str(), store.last_error().c_str());
        return 1;
    }

    // Misses: every round empties the cache, then each thread resolves its own quarter of the symbols once.
    constexpr int rounds = 20;
    std::vector<std::vector<double>> miss(threads), hit(threads);
    std::barrier sync(threads, [&]() noexcept { store.cache_drop(0); });
    std::vector<std::thread> pool;
    bool all_found = true;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                sync.arrive_and_wait();
                for (int i = 1 + t; i <= rows; i += threads) {
                    const std::string s = symbol_of(i);
                    const auto start = clock_type::now();
                    const auto a = store.resolve(1, s);
                    const auto took = clock_type::now() - start;
                    if (!a.found || a.legs.size() != 1) all_found = false;
                    miss[t].push_back(std::chrono::duration<double, std::micro>(took).count());
                }
            }
        });
    for (auto& p : pool) p.join();
    pool.clear();

    // Hits: the whole set is cached; every thread resolves every symbol, many times over.
    for (int i = 1; i <= rows; ++i) store.resolve(1, symbol_of(i));
    constexpr int hit_rounds = 200;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            hit[t].reserve(static_cast<size_t>(rows) * hit_rounds);
            for (int r = 0; r < hit_rounds; ++r)
                for (int i = 1; i <= rows; ++i) {
                    const std::string s = symbol_of((i * 7 + t + r) % rows + 1);
                    const auto start = clock_type::now();
                    const auto a = store.resolve(1, s);
                    const auto took = clock_type::now() - start;
                    if (!a.found) all_found = false;
                    hit[t].push_back(std::chrono::duration<double, std::micro>(took).count());
                }
        });
    for (auto& p : pool) p.join();

    std::vector<double> misses, hits;
    for (int t = 0; t < threads; ++t) {
        misses.insert(misses.end(), miss[t].begin(), miss[t].end());
        hits.insert(hits.end(), hit[t].begin(), hit[t].end());
    }
    const figures m = summarise(misses), h = summarise(hits);
    std::printf("set of %d rows, %d threads resolving at once (%s)\n", rows, threads, path.c_str());
    std::printf(
        "cached resolve: mean %.3f us, median %.3f us, p99 %.3f us, max %.1f us over %zu lookups (aim: under "
        "2 us)\n",
        h.mean_us, h.p50_us, h.p99_us, h.max_us, hits.size());
    std::printf("miss: mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us over %zu lookups (aim: under 1000 us)\n",
                m.mean_us, m.p50_us, m.p99_us, m.max_us, misses.size());
    store.close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!all_found) {
        std::fprintf(stderr, "some symbols were not found\n");
        return 1;
    }
    return h.mean_us < 2.0 && m.mean_us < 1000.0 ? 0 : 2;
}
