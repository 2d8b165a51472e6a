/*
 * Loads, stores, deletes and looks up the connectors, each identified by its pair of source id and
 * target id. Readers work on a snapshot of the copy-on-write list, while writers change a copy
 * that is then published, so a reader never sees a half-made change. The configuration database is
 * kept in step: loading drops rows without a source, saving writes the row before memory, and
 * deleting removes both. Loading ends with the mapping passes, which need the list published
 * first.
 */
#include <algorithm>
#include <unordered_set>

#include "src/core/core_events.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"

namespace {

// The pair is the key of a connector: save_route replaces the entry that matches it instead of
// adding a second one.
bool same_pair(const zorbex_route& r, long long source_uid, int target_id) {
    return r.source_uid == source_uid && r.target_id == target_id;
}

}  // namespace

// Answers the number of connectors kept, which can be lower than the number logged as read, or -1
// without a configuration or database. The registry should have read its sources before this runs,
// since otherwise the check for lost sources is skipped.
int zorb_globals::load_routes() {
    // Emptied before anything can fail, so that a return with -1 leaves no connectors of an
    // earlier load active.
    routes_.set({});
    auto db = local() ? config_db() : nullptr;
    if (!db) return -1;
    std::vector<zorbex_route> loaded;
    const int read = db->load_routes(loaded);
    zorbex_log::printa(log_, 3, text("load_routes"), false, "Routes loaded from configuration database: %d", read);

    // Only a registry whose sources were read successfully can tell which connectors lost their source; after a
    // failed read every connector stays, in memory and in the store.
    if (registry_ && registry_->loaded()) {
        std::unordered_set<int64_t> known;
        for (const auto& s : registry_->sources()) known.insert(s.id);
        std::vector<zorbex_route> kept;
        for (auto& r : loaded) {
            if (known.count(r.source_uid)) {
                // The entry is moved out, so it must not be read afterwards; the continue keeps it
                // away from the message and the delete below.
                kept.push_back(std::move(r));
                continue;
            }
            routing::log_target_v(
                r.target_id, 1, "load_routes",
                "Connector %lld->%d removed: no source has the id %lld. It carried nothing and could not be "
                "repaired - draw the connector again on the routing page if it is still wanted.",
                static_cast<long long>(r.source_uid), r.target_id, static_cast<long long>(r.source_uid));
            // The row goes too, otherwise the same connector would be read and reported again at
            // the next load.
            db->delete_route(r.source_uid, r.target_id);
        }
        loaded = std::move(kept);
    } else if (registry_) {
        zorbex_log::printa(log_, 2, text("load_routes"), false,
                           "The sources could not be read - all %d connector(s) kept until they can be checked",
                           static_cast<int>(loaded.size()));
    }
    // Published before the three calls below, which read the connectors from routes_ and not from
    // the local vector.
    routes_.set(std::move(loaded));
    // Must precede the linking, which would otherwise not find the handed-over set under its new
    // owner and would choose a default. The preload comes last because it skips connectors that
    // still have table id 0.
    adopt_orphaned_mapping_sets();
    link_routes_to_mapping_sets();
    preload_mapping_sets();
    return static_cast<int>(routes_.snapshot().size());
}

// True only when the row was written. A false result can still have changed memory, in the one
// case of a switch-off.
bool zorb_globals::save_route(const zorbex_route& route) {
    if (!route.storable()) return false;
    // A connector to a target deleted meanwhile (a form opened before the delete) would copy into the next target
    // given its id. Only a switch-off of one held already (its row outlived its target) goes through.
    if (!target(route.target_id) && (route.enabled || !this->route(route.source_uid, route.target_id))) {
        routing::log_target_v(route.target_id, 1, "save_route", "Connector %lld->%d NOT stored - there is no target %d",
                              static_cast<long long>(route.source_uid), route.target_id, route.target_id);
        return false;
    }
    // Stored first: a connector must not copy differently from what the next start reads back, so memory takes the
    // change only once the store has it. A switch-off is the one exception: a connector the operator stops must
    // stop copying now even when its off state cannot be stored.
    auto db = local() ? config_db() : nullptr;
    // A missing database counts as a failed write and takes the same path.
    const bool stored = db && db->save_route(route);
    // Set inside the change and read after it, so the message below can tell a refused new
    // connector from a refused edit.
    bool existed = false;
    routes_.change([&](std::vector<zorbex_route>& v) {
        auto same = std::find_if(
            v.begin(), v.end(), [&](const zorbex_route& r) { return same_pair(r, route.source_uid, route.target_id); });
        existed = same != v.end();
        // Example with a held connector that is on with multiplier 1.0, and an edit to 2.0 that
        // cannot be stored: if the edit leaves it on, nothing changes; if it switches it off, only
        // the flag is taken and the multiplier stays 1.0.
        if (stored) {
            if (existed) *same = route;
            else v.push_back(route);
        } else if (existed && !route.enabled) {
            same->enabled = false;
        }
    });
    if (!stored)
        routing::log_target_v(route.target_id, 1, "save_route", "Connector %lld->%d could NOT be stored - %s",
                              static_cast<long long>(route.source_uid), route.target_id,
                              !existed         ? "it is not added"
                              : !route.enabled ? "it is off for this session and comes back as stored on the next start"
                                               : "its former settings stay");
    // The preload at load time passes over switched-off connectors, so the table of one switched
    // on later is read here.
    if (route.enabled && stored && route.mapping_set_id != 0 && mapping::db().is_open()) {
        const int symbols = mapping::db().preload_set(route.mapping_set_id);
        if (symbols > 0)
            routing::log_target_v(route.target_id, 4, "save_route",
                                  "Mapping: table %lld read for connector %lld->%d (%d symbol(s)) - it was switched on",
                                  static_cast<long long>(route.mapping_set_id),
                                  static_cast<long long>(route.source_uid), route.target_id, symbols);
    }
    zorbex_log::printa(log_, 3, text("save_route"), false,
                       "Connector source %lld -> target %d: %s (multiplier %.4f, list mode %d)",
                       static_cast<long long>(route.source_uid), route.target_id, route.enabled ? "ON" : "off",
                       route.multiplier, route.list_mode);
    // Sent after a failed write as well, since a switch-off may have changed the list all the
    // same.
    core::notify(3, 0, 0);
    return stored;
}

// Only the key chosen by by_source is compared; callers pass 0 for the other. Every match leaves
// the list, but with a database only deleted rows are counted: of three matches with one failed
// delete, the answer is 2 and the list is three shorter.
int delete_routes_where(std::vector<zorbex_route>& routes, std::shared_ptr<zorbex_config_database> db, bool by_source,
                        long long source_uid, int target_id) {
    auto matches = [&](const zorbex_route& r) {
        return by_source ? r.source_uid == source_uid : r.target_id == target_id;
    };
    int count = 0;
    for (const auto& r : routes) {
        if (!matches(r)) continue;
        if (!db) {
            ++count;
        } else if (db->delete_route(r.source_uid, r.target_id)) {
            ++count;
        } else {
            routing::log_target_v(
                r.target_id, 1, "delete_routes_where",
                "connector %lld -> target %d could NOT be deleted from the configuration database - it will "
                "come back on the next start",
                static_cast<long long>(r.source_uid), r.target_id);
        }
    }
    // Done after the loop, because the rows are deleted by the keys of entries that must still be
    // in place.
    routes.erase(std::remove_if(routes.begin(), routes.end(), matches), routes.end());
    return count;
}

// Id 0 is refused as no source. The count is set by the function passed to change, which has run
// by the time change returns.
int zorb_globals::delete_routes_of_source(long long source_uid) {
    if (source_uid == 0 || !local()) return 0;
    int count = 0;
    auto db = config_db();
    routes_.change([&](std::vector<zorbex_route>& v) { count = delete_routes_where(v, db, true, source_uid, 0); });
    if (count > 0) {
        zorbex_log::printa(log_, 3, text("delete_routes_of_source"), false,
                           "%d connector(s) of source %lld deleted with it", count, source_uid);
        core::notify(3, 0, 0);
    }
    return count;
}

// The counterpart for a target: ids of 0 and below are refused, and the 0 passed as source id is
// not compared.
int zorb_globals::delete_routes_of_target(int target_id) {
    if (target_id <= 0 || !local()) return 0;
    int count = 0;
    auto db = config_db();
    routes_.change([&](std::vector<zorbex_route>& v) { count = delete_routes_where(v, db, false, 0, target_id); });
    if (count > 0) {
        routing::log_target_v(target_id, 3, "delete_routes_of_target", "%d connector(s) of target %d deleted with it",
                              count, target_id);
        core::notify(3, 0, 0);
    }
    return count;
}

// Null when there is no such connector. The answer shows the connector as it was at the call, so
// ask again to see later changes.
std::shared_ptr<const zorbex_route> zorb_globals::route(long long source_uid, int target_id) const {
    // Shares ownership of the snapshot, so the connector stays valid however the list changes meanwhile.
    auto list = std::make_shared<route_list::snapshot_type>(routes_.snapshot());
    // The returned pointer addresses one element but keeps the whole snapshot alive, so holding it
    // for long also holds that list.
    for (const auto& r : *list)
        if (same_pair(r, source_uid, target_id)) return std::shared_ptr<const zorbex_route>(list, &r);
    return nullptr;
}

// False both for a missing connector and for one that is switched off; use route to tell them
// apart.
bool zorb_globals::is_routed(long long source_uid, int target_id) const {
    for (const auto& r : routes_.snapshot())
        if (same_pair(r, source_uid, target_id)) return r.enabled;
    return false;
}

// Counts switched-off connectors too, as they still refer to the set. Id 0 means no table and
// answers 0, however many connectors have none: with ids 5, 5, 0 and 8, set 5 gives 2 and set 0
// gives 0.
int zorb_globals::routes_using_mapping_set(long long set_id) const {
    if (set_id == 0) return 0;
    auto list = routes_.snapshot();
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](const zorbex_route& r) { return r.mapping_set_id == set_id; }));
}
