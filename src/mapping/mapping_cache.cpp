// The store's caches: what a change drops, and the rule by which a lookup that missed may store its answer.
#include "src/mapping/mapping_db_impl.h"
#include "src/mapping/mapping_log.h"

namespace mapping {
namespace {

// Under the cache lock: the cached value (true), or the drop count that a fill read from the file will be stored
// under (false).
template <typename Map, typename Value>
bool find_or_mark(mapping_db::impl& s, const Map& map, const typename Map::key_type& key, Value& out, uint64_t& since) {
    // Lookups share the lock, so a reader that is preempted holding it stalls no other reader.
    std::shared_lock g(s.lock);
    const auto it = map.find(key);
    if (it == map.end()) {
        since = s.drops;
        return false;
    }
    out = it->second;
    return true;
}

}  // namespace

void mapping_db::cache_drop(int64_t set) {
    std::lock_guard g(d->lock);
    const uint64_t now = ++d->drops;
    d->route_sets.clear();
    d->routes_dropped_at = now;
    if (set > 0) {
        for (auto it = d->resolution.lower_bound({set, std::string()});
             it != d->resolution.end() && it->first.first == set;)
            it = d->resolution.erase(it);
        d->set_dropped_at[set] = now;
    } else {
        d->resolution.clear();
        d->defaults_by_id.clear();
        d->all_dropped_at = now;
        // Every set was dropped at this count; older marks say nothing more.
        d->set_dropped_at.clear();
    }
}

void mapping_db::set_cache_limit(size_t entries) {
    std::lock_guard g(d->lock);
    d->resolution_limit = entries < 1 ? 1 : entries;
}

void mapping_db::impl::drop_route_sets() {
    std::lock_guard g(lock);
    route_sets.clear();
    routes_dropped_at = ++drops;
}

std::shared_ptr<const resolved> mapping_db::impl::cached_resolution(const std::pair<int64_t, std::string>& key,
                                                                    uint64_t& since) {
    std::shared_ptr<const resolved> hit;
    find_or_mark(*this, resolution, key, hit, since);
    return hit;
}

void mapping_db::impl::store_resolution(const std::pair<int64_t, std::string>& key,
                                        std::shared_ptr<const resolved> entry, uint64_t since) {
    size_t emptied = 0;
    {
        std::lock_guard g(lock);
        const auto set_mark = set_dropped_at.find(key.first);
        if (all_dropped_at > since || (set_mark != set_dropped_at.end() && set_mark->second > since)) return;
        if (resolution.size() >= resolution_limit && !resolution.count(key)) {
            emptied = resolution.size();
            resolution.clear();
        }
        resolution[key] = std::move(entry);
    }
    if (emptied > 0)
        log_line(nullptr, 2, "resolve",
                 "Mapping: the symbol cache held %zu answers, its limit - emptied; it fills again as symbols arrive",
                 emptied);
}

bool mapping_db::impl::cached_route_set(const std::pair<int64_t, int32_t>& key, int64_t& out, uint64_t& since) {
    return find_or_mark(*this, route_sets, key, out, since);
}

void mapping_db::impl::store_route_set(const std::pair<int64_t, int32_t>& key, int64_t set, uint64_t since) {
    std::lock_guard g(lock);
    if (routes_dropped_at <= since) route_sets[key] = set;
}

bool mapping_db::impl::cached_defaults(int64_t id, order_defaults& out, uint64_t& since) {
    return find_or_mark(*this, defaults_by_id, id, out, since);
}

void mapping_db::impl::store_defaults(const order_defaults& od, uint64_t since) {
    std::lock_guard g(lock);
    if (all_dropped_at <= since) defaults_by_id[od.id] = od;
}

}  // namespace mapping
