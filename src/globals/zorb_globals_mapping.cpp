/*
 * Gives connectors the mapping tables they size by, in three passes over the published connector
 * list and the mapping store. The first hands a set whose owning source no longer exists to the
 * one source connected to the same target, the second picks a table for a connector that has none,
 * and the third reads the tables of the enabled connectors ahead of use. load_routes runs them in
 * this order after publishing the list, because each builds on what the one before left in the
 * store or the list. None of them does anything while the store is closed.
 */
#include <algorithm>
#include <set>

#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"

namespace {

// The result points into the vector passed in, so it is valid only while that vector lives
// unchanged; null when no entry has the id.
const registered_source* find_source(const std::vector<registered_source>& sources, int64_t id) {
    for (const auto& s : sources)
        if (s.id == id) return &s;
    return nullptr;
}

// Used for log texts only: an id that is not in the list gives "?" instead of failing the message.
std::string set_name(const std::vector<mapping::set_row>& sets, int64_t id) {
    for (const auto& s : sets)
        if (s.id == id) return s.name;
    return "?";
}

}  // namespace

// Works on the stored sets alone and leaves the connectors untouched; link_routes_to_mapping_sets
// later finds a set handed over here by its new owner. Example: a set names source 7 and target 3,
// and no source has id 7. If only source 11 has a connector to target 3, the set goes to 11; if
// source 12 has one too, nothing is changed and the log says so.
void zorb_globals::adopt_orphaned_mapping_sets() {
    // An empty or unread registry would make every set look orphaned.
    mapping::mapping_db& store = mapping::db();
    if (!registry_ || !registry_->loaded() || !store.is_open()) return;
    const auto sources = registry_->sources();
    if (sources.empty()) return;
    const auto sets = store.sets();
    for (const auto& set : sets) {
        // Skips sets that name no source or no target, and sets whose source still exists; what
        // remains is orphaned.
        if (set.owner_source_uid == 0 || set.owner_target_id <= 0 || find_source(sources, set.owner_source_uid))
            continue;
        std::vector<int64_t> candidates;
        for (const auto& s : sources) {
            auto list = routes_.snapshot();
            // A switched-off connector counts as a connection too, since enabled is not looked at.
            const bool connected = std::any_of(list.begin(), list.end(), [&](const zorbex_route& r) {
                return r.source_uid == s.id && r.target_id == set.owner_target_id;
            });
            // An id is listed once even if the registry should return it twice, since a second
            // entry would make the choice look ambiguous.
            if (connected && std::find(candidates.begin(), candidates.end(), s.id) == candidates.end())
                candidates.push_back(s.id);
        }
        const auto main = log_;
        // None and several are treated alike: without exactly one candidate the owner would be a
        // guess, and a wrong table would change order sizes.
        if (candidates.size() != 1) {
            zorbex_log::printa(
                main, 1, text("adopt_orphaned_mapping_sets"), true,
                "Mapping set %lld (\"%s\", %d symbol(s)) belongs to source id %lld, which no source has, "
                "and %d source(s) connect to target %d - too %s to decide. The route sizes by the "
                "CONTRACT until a mapping is assigned in the connector dialog.",
                static_cast<long long>(set.id), set.name.c_str(), set.row_count,
                static_cast<long long>(set.owner_source_uid), static_cast<int>(candidates.size()), set.owner_target_id,
                candidates.empty() ? "few" : "many");
            continue;
        }
        const int64_t candidate = candidates.front();
        // A set the candidate already owns for this target has precedence, so the orphan is only
        // reported.
        const bool taken = std::any_of(sets.begin(), sets.end(), [&](const mapping::set_row& o) {
            return o.id != set.id && o.owner_source_uid == candidate && o.owner_target_id == set.owner_target_id;
        });
        if (taken) {
            zorbex_log::printa(main, 1, text("adopt_orphaned_mapping_sets"), true,
                               "Mapping set %lld (\"%s\") belongs to source id %lld, which no source has - and source "
                               "%lld already has a set for target %d. Left alone: assign a mapping in the connector "
                               "dialog, then delete the one that is not wanted.",
                               static_cast<long long>(set.id), set.name.c_str(),
                               static_cast<long long>(set.owner_source_uid), static_cast<long long>(candidate),
                               set.owner_target_id);
        } else if (store.set_reassign_owner(set.id, candidate)) {
            zorbex_log::printa(
                main, 1, text("adopt_orphaned_mapping_sets"), true,
                "Mapping set %lld (\"%s\", %d symbol(s)) named source id %lld, which no source has - the "
                "one source connected to target %d is %lld and it has taken the set over. Until now "
                "that route sized every order by the CONTRACT, not by this table.",
                static_cast<long long>(set.id), set.name.c_str(), set.row_count,
                static_cast<long long>(set.owner_source_uid), set.owner_target_id, static_cast<long long>(candidate));
        } else {
            zorbex_log::printa(main, 1, text("adopt_orphaned_mapping_sets"), true,
                               "Mapping set %lld (\"%s\") could not be handed to source %lld - the store refused the "
                               "write. The route keeps sizing by the contract.",
                               static_cast<long long>(set.id), set.name.c_str(), static_cast<long long>(candidate));
        }
    }
}

// Fills in mapping_set_id only where it is 0, so repeated runs keep an assigned table. For a
// source of a kind other than 1 the order is: the set owned by exactly this source and target, the
// default of the direction, then the first set of that direction.
void zorb_globals::link_routes_to_mapping_sets() {
    mapping::mapping_db& store = mapping::db();
    if (!store.is_open()) return;
    // Asked before the sets are read, so that a table this call may add is in the list searched
    // for its name below.
    const int64_t ident = store.ensure_ident_set();
    const auto sets = store.sets();
    if (sets.empty()) return;
    const auto sources = registered();
    auto db = config_db();
    // The function works on a copy of the list, so readers see the new table ids together once it
    // has returned.
    routes_.change([&](std::vector<zorbex_route>& list) {
        for (auto& r : list) {
            if (r.mapping_set_id != 0) continue;
            auto t = target(r.target_id);
            // A connector to a client group keeps id 0. One whose target is not found goes on, and
            // is treated as direction 0 below.
            if (t && t->kind == zorbex_target::client_group) continue;
            const registered_source* source = find_source(sources, r.source_uid);
            // Messages go to the source's own log where it has one, otherwise to the session log.
            const std::shared_ptr<qv_log> out = source && source->logger ? source->logger : log_;
            const std::string source_name = source ? source->display_name : "?";
            const text tag = target_tag(r.target_id);
            const bool into_mt = t && t->kind == zorbex_target::mt_target;
            int64_t chosen = 0;
            const bool ib_source = source && source->kind == 1;
            if (ib_source) {
                // Without the default table, or when the target is an mt_target, the connector
                // stays at 0 and no message is written.
                if (ident == 0 || into_mt) continue;
                chosen = ident;
                zorbex_log::printa(out, 3, text("link_routes_to_mapping_sets"), true,
                                   "Connector %s->%s uses the IB-IB default table %lld (\"%s\") - a contract it does "
                                   "not list is copied 1:1.",
                                   source_name.c_str(), tag.c_str(), static_cast<long long>(ident),
                                   set_name(sets, ident).c_str());
            } else {
                // The same number is compared with set_type and passed to the store as the key of
                // the default: 1 into an mt_target, 0 for everything else.
                const int direction = into_mt ? 1 : 0;
                for (const auto& s : sets)
                    if (s.owner_source_uid == r.source_uid && s.owner_target_id == r.target_id) {
                        chosen = s.id;
                        break;
                    }
                if (!chosen) chosen = store.default_set_for(direction);
                // Last resort: the first set of the direction is used and also made the default,
                // so that later connectors can get it from default_set_for. If the store refuses
                // the default, this connector still uses the set and only the message is left out.
                if (!chosen)
                    for (const auto& s : sets)
                        if (s.set_type == direction) {
                            chosen = s.id;
                            if (store.set_default_for(s.id, direction))
                                zorbex_log::printa(log_, 3, text("link_routes_to_mapping_sets"), true,
                                                   "Mapping: no default table for direction %d - \"%s\" is the first "
                                                   "one and is the default now.",
                                                   direction, s.name.c_str());
                            break;
                        }
                if (!chosen) {
                    zorbex_log::printa(out, 1, text("link_routes_to_mapping_sets"), true,
                                       "Connector %s->%s has NO mapping table and there is none of direction %d to "
                                       "give it. It copies nothing until a table is assigned in the connector dialog.",
                                       source_name.c_str(), tag.c_str(), direction);
                    // The id stays 0, so the next run tries this connector again.
                    continue;
                }
            }
            r.mapping_set_id = chosen;
            // Written per connector as it is linked; without a database the choice holds in memory
            // only.
            if (db) db->save_route(r);
            if (!ib_source)
                zorbex_log::printa(out, 3, text("link_routes_to_mapping_sets"), true,
                                   "Connector %s->%s uses mapping table %lld (\"%s\").", source_name.c_str(),
                                   tag.c_str(), static_cast<long long>(chosen), set_name(sets, chosen).c_str());
        }
    });
}

void zorb_globals::preload_mapping_sets() {
    mapping::mapping_db& store = mapping::db();
    if (!store.is_open()) return;
    std::set<int64_t> seen;
    int tables = 0, symbols = 0;
    for (const auto& r : routes_.snapshot()) {
        // The insert has to come last: a switched-off connector must not mark its table as seen.
        // With connectors off on table 5, on with 5, on with 5 and on with 8, tables 5 and 8 are
        // read once each and the count is 2.
        if (!r.enabled || r.mapping_set_id == 0 || !seen.insert(r.mapping_set_id).second) continue;
        symbols += store.preload_set(r.mapping_set_id);
        ++tables;
    }
    if (tables > 0)
        zorbex_log::printa(log_, 3, text("preload_mapping_sets"), true,
                           "Mapping: %d table(s) with %d symbol(s) read for the active connectors", tables, symbols);
}
