#pragma once
// Reports that reached the registry before their uid was booked: the core thread can hold a status or a fill of
// an order whose send path has not yet booked it. They are kept in arrival order, bounded in count and age, until
// the uid is booked or they expire. A store of its own keeps the broker errors that wait for a row to take their
// order id, under the key error_key gives. The owner locks around every call.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "src/routing/registry/order_registry.h"

namespace routing {

class held_reports {
public:
    // Keeps a report; answers the oldest reports pushed out by the count limit (to be handed back as expired). A
    // status takes the number of its arrival (status_report::held_arrival), which grows with every report kept.
    std::vector<held_report> keep(int64_t uid, held_report report, int64_t now_ms, size_t limit);
    // The arrival number the next report kept takes: above that of every report kept so far.
    uint64_t next_arrival() const { return next_ + 1; }
    // Takes every report of the uid, in arrival order.
    std::vector<held_report> take(int64_t uid);
    // Takes every report kept at or before the cutoff, in arrival order, marked expired.
    std::vector<held_report> take_older(int64_t cutoff_ms);
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }

    // The key of a held error: its target and order id in one number.
    static int64_t error_key(int target_id, int32_t order_id);
    // The uid, reporting target and kind ("a fill", "a status", "an error") of a report, for log lines.
    static int64_t uid_of(const held_report& r);
    static int target_of(const held_report& r);
    static const char* kind_of(const held_report& r);

private:
    struct item {
        int64_t uid = 0;
        int64_t kept_ms = 0;
        held_report report;
    };
    std::vector<held_report> take_front(size_t n);

    uint64_t next_ = 0;
    std::map<uint64_t, item> items_;           // by arrival
    std::multimap<int64_t, uint64_t> by_uid_;  // uid -> arrival number
};

}  // namespace routing
