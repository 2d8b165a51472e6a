// The house copy rules are read on the copy path, once per routed event, from any thread. This measures one getter
// call on a reader thread while the core thread changes a house rule and saves config.json ten times a second
// (a real session in a temporary data folder). The saves write the file outside the document's lock, so a reader
// waits at most for the document to be serialised, never for the disk.
//
//   bench_house_rules [seconds=10]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/core/core_start.h"
#include "src/session/app.h"
#include "src/session/house_actions.h"

namespace {

using steady = std::chrono::steady_clock;

void print_ns(const char* what, std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return static_cast<long long>(v[static_cast<size_t>((v.size() - 1) * q)]); };
    std::printf("%-24s n=%zu p50=%lld ns p99=%lld ns p99.9=%lld ns max=%lld ns\n", what, v.size(), at(0.5), at(0.99),
                at(0.999), static_cast<long long>(v.back()));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vlx_house_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "config");
    // A configuration of realistic size: the serialised document is what a reader may wait for.
    {
        std::ofstream config(folder / "config/config.json");
        config << R"({"Logging": {"async": true}, "MTConnection": {"CommPortEnabled": 0}, "Bulk": {)";
        for (int i = 0; i < 400; ++i)
            config << (i ? "," : "") << "\"key" << i << "\": \"value of setting " << i << "\"";
        config << "}}";
    }
    int rc = 0;
    {
        vlx_app app;
        if (!app.open_core({folder.string()}).ok) {
            std::fprintf(stderr, "the session could not be opened in %s\n", folder.c_str());
            return 1;
        }
        core::start();
        std::atomic<bool> stop{false};
        std::atomic<int> saves{0};
        std::thread writer([&] {
            bool on = false;
            while (!stop) {
                core::actions::set_house_copy_reversal(on = !on);  // stored and saved on the core thread
                ++saves;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::vector<int64_t> reads;
        reads.reserve(static_cast<size_t>(seconds) * 4000000);
        const auto end = steady::now() + std::chrono::seconds(seconds);
        int trues = 0;
        while (steady::now() < end) {
            const auto t0 = steady::now();
            trues += core::actions::house_copy_new_entries();
            reads.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - t0).count());
        }
        stop = true;
        writer.join();
        std::printf("%d saves of config.json in %d s\n", saves.load(), seconds);
        print_ns("house_copy_new_entries", reads);
        rc = trues > 0 ? 0 : 1;
        app.stop_core_session();
        app.release_core_session();
        app.teardown_core_begin();
        app.teardown_core_end();
    }
    std::filesystem::remove_all(folder);
    return rc;
}
