#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "service/service_host.h"
#include "service/service_options.h"
#include "src/core/core_start.h"
#include "src/core/core_thread.h"
#include "src/core/maintenance.h"
#include "src/core/test_hooks.h"

#include "service/service_entry.h"

using service::g_host;
using service::g_stop;

namespace {
void on_stop_signal(int) { g_stop.exchange(true); }
}  // namespace

int main(int argc, char** argv) {
    // Before the banner: a stop request that arrives while the service starts must still end it cleanly.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("Vantolux Service v%d Build %d\n", VLX_VERSION, VLX_BUILD);
    std::fflush(stdout);

    std::vector<std::string> args(argv + 1, argv + argc);
    service::options opts;
    service::parse_result parsed = service::parse_options(args, opts);
    if (parsed.status != service::parse_status::ok) {
        std::fprintf(stderr, "%s option: %s\n%s",
                     parsed.status == service::parse_status::unknown_option ? "unknown" : "missing value for",
                     parsed.offending.c_str(), service::usage_text());
        return 64;
    }
    if (opts.help) {
        std::fputs(service::usage_text(), stdout);
        return 0;
    }

    // The engine runs on the core thread; the main thread serves posted work in slices of 100 ms and the
    // maintenance tick at least every 500 ms until a stop is asked for.
    core::set_host(&g_host);
    core::tick_steps steps;
    steps.test_hooks = core::test_hooks;  // acts only when VLX_TEST_HOOKS is "1"
    core::set_tick_steps(steps);
    core::start();
    std::printf("copier running.\n");
    std::fflush(stdout);
    auto last_tick = std::chrono::steady_clock::now();
    while (!g_stop && !g_host.stop_requested()) {
        g_host.run_posted(100);
        if (std::chrono::steady_clock::now() - last_tick >= std::chrono::milliseconds(500)) {
            core::maintenance::tick();
            last_tick = std::chrono::steady_clock::now();
        }
    }
    core::set_host(nullptr);
    g_host.run_posted(0);
    core::stop();
    std::printf("Vantolux Service stopped\n");
    return 0;
}
