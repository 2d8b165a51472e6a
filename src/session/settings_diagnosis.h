#pragma once
// The settings page's diagnosis panels: the three server ports with a state word and a tone, the bars that
// explain why nothing arrived (orders not copied and orders the broker refused since a chosen moment) and the
// error total over all targets. Read-only; called on the core thread (inside core::run_sync).
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"

namespace core::settings_ops {

struct port_row {
    int which = 0;     // routing::port_status::which
    std::string name;  // English; the page translates it
    int port = 0;
    bool on = false;
    int tone = 0;  // 0 switched off, 1 open, 2 switched on but not open, 3 failed
    std::string status;  // translated
};

struct why_bar {
    std::string label;  // at most 255 characters
    std::string tip;    // at most 1023 bytes
    int64_t count = 0;  // orders (not messages) under this label
    bool refused = false;
};

// Ports 0, 1, 2 in this order.
std::vector<port_row> ports();
// "/Overview/why_since_ms" (Unix ms); 0 when absent or without a configuration, so everything on record counts.
int64_t why_since_ms();
// The bars of orders not copied, then those of refusals, each in label order; rows last seen before
// why_since_ms() are left out.
std::vector<why_bar> why_nothing_arrived(const std::vector<routing::ignored_row>& ignored,
                                         const std::vector<routing::rejected_row>& rejected);
// The error counts of all targets added up; 0 without targets or without the IB facade.
int64_t target_errors();

}  // namespace core::settings_ops
