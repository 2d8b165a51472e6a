#pragma once
// What the frontends' frame shows around every page: the live counts of sources, targets and connectors, the
// status line with today's copies, today's source events not copied and the error count, the links, the help
// folder and the copier's folders. The counts read the copier's state and run on the core thread (the web
// frontend inside core::run_sync); the paths, links and folder rows read only configuration and the file system
// and may be called from any thread. Nothing is kept between calls.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"

namespace core::shell {

struct live_counts {
    int32_t sources_live = 0;   // active and running
    int32_t sources_total = 0;  // every registered source
    int32_t targets_up = 0;     // counted targets that are active and synced at the IB facade
    int32_t targets_total = 0;  // every target but Client Mode groups
    int32_t routes_live = 0;    // enabled connectors between a live source and an up target
    int32_t routes_total = 0;   // every connector but those into a Client Mode group
};

struct status_line : live_counts {
    int64_t copied_today = 0;      // copies the order registry created since local midnight
    int64_t not_copied_today = 0;  // not-copied and refused rows first seen since local midnight
    int64_t errors = 0;            // core::settings_ops::target_errors
};

struct env_row {
    std::string label;  // English; translated when shown
    std::string value;
    int tabs = 0;  // tab characters between label and value in environment_text
    std::string key;
};

live_counts live_counts_now();
status_line status_line_now();
// The ignored and the refused rows whose first time is at or after since_ms.
std::pair<int64_t, int64_t> count_not_copied(int64_t since_ms, const std::vector<routing::ignored_row>& ignored,
                                             const std::vector<routing::rejected_row>& refused);

// The compiled-in defaults' "/links/getting_started" and "/links/video_tutorials"; empty without them.
std::string getting_started_url();
std::string video_tutorials_url();
// The program folder's "help".
std::string help_root();
// help/<code>/index.html, else help/en/index.html, else empty. `code` is an interface language's code.
std::string help_index(const std::string& code);
// The nine folder rows: working, config, environment, log, trail, database, setup, install, api.
std::vector<env_row> environment();
// One line per row (translated label, tabs, value), joined by "\r\n".
std::string environment_text();

}  // namespace core::shell
