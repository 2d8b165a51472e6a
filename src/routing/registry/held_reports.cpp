/*
 * Holds each report under its arrival number and indexes that number by uid. The arrival order
 * serves the count limit and the expiry, which both take from the front; the uid index serves a
 * booking. Each removal has to take the report out of both maps. Reports that leave by limit or
 * age are marked expired, those taken by uid are not.
 */
#include "src/routing/registry/held_reports.h"

#include <iterator>

namespace routing {

std::vector<held_report> held_reports::keep(int64_t uid, held_report report, int64_t now_ms, size_t limit) {
    const uint64_t n = next_++;
    // With next_ at 0, next_arrival() answers 1, and a status kept then gets n + 1 = 1, so the two
    // agree.
    if (auto* s = std::get_if<status_report>(&report.report)) s->held_arrival = n + 1;
    items_.emplace(n, item{uid, now_ms, std::move(report)});
    by_uid_.emplace(uid, n);
    // A limit of 0 means no bound on the count.
    if (limit == 0 || items_.size() <= limit) return {};
    auto pushed_out = take_front(items_.size() - limit);
    for (auto& r : pushed_out) r.expired = true;
    return pushed_out;
}

std::vector<held_report> held_reports::take(int64_t uid) {
    std::vector<held_report> out;
    auto [first, last] = by_uid_.equal_range(uid);
    std::vector<uint64_t> numbers;
    for (auto it = first; it != last; ++it) numbers.push_back(it->second);
    by_uid_.erase(first, last);
    // Arrival numbers of one uid come in insertion order within the multimap, which is arrival order.
    for (uint64_t n : numbers) {
        auto it = items_.find(n);
        if (it == items_.end()) continue;
        out.push_back(std::move(it->second.report));
        items_.erase(it);
    }
    return out;
}

std::vector<held_report> held_reports::take_older(int64_t cutoff_ms) {
    size_t n = 0;
    for (const auto& [number, it] : items_) {
        // The scan relies on times that rise with arrival: for reports kept at 100, 200 and 300, a
        // cutoff of 200 gives n = 2.
        if (it.kept_ms > cutoff_ms) break;
        ++n;
    }
    auto out = take_front(n);
    for (auto& r : out) r.expired = true;
    return out;
}

std::vector<held_report> held_reports::take_front(size_t n) {
    std::vector<held_report> out;
    while (n-- > 0 && !items_.empty()) {
        auto it = items_.begin();
        auto [first, last] = by_uid_.equal_range(it->second.uid);
        for (auto u = first; u != last; ++u) {
            if (u->second == it->first) {
                by_uid_.erase(u);
                // The erase invalidates `u`, so the loop must end here.
                break;
            }
        }
        out.push_back(std::move(it->second.report));
        items_.erase(it);
    }
    return out;
}

int64_t held_reports::uid_of(const held_report& r) {
    return std::visit([](const auto& x) { return x.uid; }, r.report);
}

int held_reports::target_of(const held_report& r) {
    return std::visit([](const auto& x) { return x.target_id; }, r.report);
}

int64_t held_reports::error_key(int target_id, int32_t order_id) {
    // The unsigned casts keep a negative order id from spreading its sign over the target's half.
    // Target 2 with order 5 gives 2 * 2^32 + 5 = 8589934597.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(target_id)) << 32 |
                                static_cast<uint32_t>(order_id));
}

const char* held_reports::kind_of(const held_report& r) {
    return std::holds_alternative<fill_report>(r.report) ? "a fill" : "a status";
}

}  // namespace routing
