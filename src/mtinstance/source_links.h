#pragma once
// What a source object needs of subsystems that are not part of this build or lie above it, each a hook that the
// subsystem installs when it comes up. Until one is installed the source gets the least answer: no report is
// published, no IBKR or feed source is live and an IBKR source cannot be reconciled.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/qv_mfc_str.h"

class zorb_metatrader;
namespace routing {
struct command;
struct mt_event;
}  // namespace routing

struct source_hooks {
    // The signal feed: the source's sync report with its last orders report, to the groups it is published in.
    std::function<void(zorb_metatrader&, const std::string& sync, bool has_orders, const std::string& orders)>
        publish_report;
    // Liveness of the sources that do not come through the bridge: an IBKR source by its raw instance hash, a
    // remote source by its source id (the feed link).
    std::function<bool(uint64_t hash)> ib_source_connected;
    std::function<bool(int64_t source_id)> remote_link_up;
    // An IBKR source's Maintain Source Positions run on one target (0: every target): -1 when it cannot run.
    std::function<int(uint64_t hash, int target_id)> ibkr_source_reconcile;
};

namespace source_links {

// Changes the installed hooks under a lock; readers keep the set they took.
void change(const std::function<void(source_hooks&)>& edit);
std::shared_ptr<const source_hooks> get();

}  // namespace source_links

// The steady clock of boarding and stacking times; tests install their own.
namespace source_clock {

using now_fn = std::chrono::steady_clock::time_point (*)();
// nullptr: the real clock.
void install(now_fn now);
std::chrono::steady_clock::time_point now();

}  // namespace source_clock
