#pragma once
// The neighbours the routing run reports to that belong to other layers: the signal feed's publisher and the
// performance entry filter. Each installs its functions when it comes up; until then the run publishes nowhere and
// the filter drops nothing. (The order trail is written through evlog, the performance ledger is called directly.)
// Installing and reading are safe from any thread; every call runs outside the lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/routing/records/ignored.h"
#include "src/routing/events/mt_event.h"

namespace routing {

class routed_source;

// The performance filter's answer: verdict 1 allowed, 2 blocked, any other value unrated.
struct filter_answer {
    bool refused = false;
    int verdict = 0;
    std::string reason;
};

struct run_links {
    // Signal feed: publish an event of the source to its Client Mode groups; whether a source (signed id) is
    // published to any.
    std::function<void(routed_source&, const mt_event&)> publish;
    std::function<bool(long long source_id)> is_published;
    // Performance: true when the filter drops the event.
    std::function<bool(long long source_id, const char* source, const mt_event&, bool known, filter_answer&)>
        perf_filter_drops_event;
};

// The installed set (never null; empty functions where nothing is installed).
std::shared_ptr<const run_links> links();
// Changes the installed set; readers keep the set they took.
void change_links(const std::function<void(run_links&)>& edit);

// The calls as the routing engine makes them, with the least answer where nothing is installed.
void signal_publish(routed_source& source, const mt_event& e);
bool signal_is_published(long long source_id);
bool perf_filter_drops_event(long long source_id, const char* source, const mt_event& e, bool known,
                             filter_answer& answer);

}  // namespace routing
