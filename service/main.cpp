#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "service/service_options.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }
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

    while (!g_stop) usleep(100 * 1000);
    std::printf("Vantolux Service stopped\n");
    return 0;
}
