#pragma once
// The neighbours the routing run reports to that belong to other layers: the signal feed's publisher and the
// performance entry filter and ledger. Each installs its functions when it comes up; until then the run publishes
// nowhere, the filter drops nothing and the ledger keeps nothing. (The order trail is written through evlog.)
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

enum class perf_verdict : int32_t { none = 0, copied = 1, shadow = 2, ignored = 3, filtered = 4 };

struct run_links {
    // Signal feed: publish an event of the source to its Client Mode groups; whether a source (signed id) is
    // published to any.
    std::function<void(routed_source&, const mt_event&)> publish;
    std::function<bool(long long source_id)> is_published;
    // Performance: true when the filter drops the event; one ledger row.
    std::function<bool(long long source_id, const char* source, const mt_event&, bool known, filter_answer&)>
        perf_filter_drops_event;
    std::function<void(long long source_id, const char* source, const mt_event&, const char* qty_unit, perf_verdict,
                       ignore_reason, const std::vector<int>& targets)>
        perf_record;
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
void perf_record(long long source_id, const char* source, const mt_event& e, const char* qty_unit, perf_verdict verdict,
                 ignore_reason reason, const std::vector<int>& targets);

}  // namespace routing
