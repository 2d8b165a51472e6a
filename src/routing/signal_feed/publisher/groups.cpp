// Keeping the groups' receivers in step with the operator's changes: a source taken out of a group drains there
// (its closes still go out) until it is flat, a source added makes the group's receivers reconnect, the receivers
// of a group that is gone are refused. Core thread, from poll; the state mutex is taken in short sections and never
// around a network call or the SQL.
#include <algorithm>

#include "liball/std/sqlite_db.h"
#include "service/net/endpoint.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

using membership = std::map<int32_t, std::set<int64_t>>;

std::string tag_of(int32_t group) {
    const zorb_globals* g = routing::run_globals();
    return g ? g->target_tag(group).str() : std::to_string(group);
}

bool group_exists(int32_t group) {
    const zorb_globals* g = routing::run_globals();
    const zorb_globals::target_ptr t = g ? g->target(group) : nullptr;
    return t && t->kind == zorbex_target::client_group;
}

membership current_membership() {
    membership out;
    const zorb_globals* g = routing::run_globals();
    if (!g) return out;
    for (const auto& t : g->targets())
        if (t && t->kind == zorbex_target::client_group && t->enabled.load())
            out[t->target_id] = channels_of(t->target_id);
    return out;
}

bool in(const membership& m, int32_t group, int64_t channel) {
    auto it = m.find(group);
    return it != m.end() && it->second.count(channel) != 0;
}

// Steps 2 and 3 under one hold: pairs taken out start draining, pairs back in their group stop.
bool mark_taken_out_and_back(state& s, const membership& current, std::set<pair_key>& back) {
    bool changed = false;
    std::lock_guard<std::mutex> hold(s.mutex);
    for (const auto& [g, channels] : s.published)
        for (int64_t c : channels) {
            if (in(current, g, c) || !s.draining.insert({g, c}).second) continue;
            changed = true;
            zorbex_log::printa(core::main_log(), 2, "reconcile_groups", true,
                               "[SIGOUT] source %lld taken out of group %s - its receivers get no new entry of it, "
                               "closes and stop/target changes until it is flat",
                               static_cast<long long>(c), tag_of(g));
        }
    for (const auto& [g, channels] : current)
        for (int64_t c : channels) {
            if (s.draining.erase({g, c}) == 0) continue;
            back.insert({g, c});
            changed = true;
            zorbex_log::printa(core::main_log(), 3, "reconcile_groups", true, "[SIGOUT] source %lld back in group %s",
                               static_cast<long long>(c), tag_of(g));
        }
    return changed;
}

// Steps 5 to 7: new members make their group's receivers reconnect, so that a new greeting offers them.
void take_membership(state& s, membership&& current, const std::set<pair_key>& back) {
    std::set<int32_t> reconnect;
    if (s.reconciled_once)
        for (const auto& [g, channels] : current)
            for (int64_t c : channels) {
                if (in(s.published, g, c) || back.count({g, c})) continue;
                zorbex_log::printa(core::main_log(), 3, "reconcile_groups", true,
                                   "[SIGOUT] source %lld added to group %s - its connected receivers reconnect to get it",
                                   static_cast<long long>(c), tag_of(g));
                reconnect.insert(g);
            }
    for (const auto& [conn, r] : s.receivers)
        if (r.welcomed && r.connected && reconnect.count(r.target_id)) net::close(conn);
    std::lock_guard<std::mutex> hold(s.mutex);
    s.published = std::move(current);
}

bool refuse_gone_groups(state& s) {
    bool refused = false;
    for (const auto& [conn, r] : s.receivers)
        if (r.welcomed && r.connected && !group_exists(r.target_id)) {
            refuse(conn, static_cast<int32_t>(vlx_signal::refused_code::disabled), "this group no longer exists");
            refused = true;
        }
    return refused;
}

// Step 10: a pair ends once its group or its source is gone, or the source is flat and no pending entry of it that
// the group received is left there. A pair carried over from the last run waits until the source has sent its book
// since the start (an empty book right after a restart says nothing).
std::set<pair_key> drained_pairs(state& s) {
    // The sources are looked up before the mutex is taken: the registry's lock may be held by one waiting for a
    // source's dispatch thread to end, and that thread publishes under the mutex.
    std::set<int64_t> channels;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        for (const pair_key& p : s.draining) channels.insert(p.second);
    }
    const auto l = links();
    const bool registry = l->has_registry && l->find_source && l->has_registry();
    std::map<int64_t, source_view> found;
    for (int64_t c : channels) {
        source_view v;
        if (registry && l->find_source(c, v)) found.emplace(c, v);
    }
    std::set<pair_key> drained;
    std::lock_guard<std::mutex> hold(s.mutex);
    for (const pair_key& p : s.draining) {
        if (!channels.count(p.second)) continue;  // began draining meanwhile: the next round looks at it
        const auto seen = found.find(p.second);
        const bool source = seen != found.end();
        const source_view v = source ? seen->second : source_view{};
        auto b = s.breakers.find(p.second);
        const bool quiet = b == s.breakers.end() ||
                           std::none_of(b->second.resting.begin(), b->second.resting.end(),
                                        [&](const auto& rest) { return rest.second.groups.count(p.first) != 0; });
        const bool flat = source && v.book_empty && quiet;
        const bool restored = s.restored.count(p) != 0;
        if (source && !flat && restored) s.restored_unflat.insert(p);
        bool settled = true;
        if (restored && !s.restored_unflat.count(p)) settled = v.book_clears > 0;
        if (!group_exists(p.first) || !source || (flat && settled)) drained.insert(p);
    }
    for (const pair_key& p : drained) {
        s.draining.erase(p);
        s.restored.erase(p);
        s.restored_unflat.erase(p);
    }
    return drained;
}

// The whole table in one transaction: a failure keeps the rows as they were, so no draining pair is lost.
void drain_save(state& s) {
    if (!s.open) return;
    std::set<pair_key> pairs;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        pairs = s.draining;
    }
    int rc = 0;
    {
        qv_sqlite::bulk_guard tx(s.store, true);
        rc = tx.start_result();
        if (rc == 0) rc = tx.execute("DELETE FROM draining");
        for (auto it = pairs.begin(); rc == 0 && it != pairs.end(); ++it)
            rc = tx.execute("INSERT INTO draining (target_id,channel) VALUES (?,?)", {it->first, it->second});
        const int end = tx.finish();
        if (rc == 0) rc = end;
    }
    if (rc != 0)
        zorbex_log::printa(core::main_log(), 1, "drain_save", true,
                           "[SIGOUT] the draining sources could not be written - after a restart their groups would "
                           "get no more closes of them");
}

// Steps 13 and 14.
void remove_drained(state& s, const std::set<pair_key>& drained) {
    std::set<int32_t> reconnect;
    for (const pair_key& p : drained) {
        for (auto& [conn, r] : s.receivers) {
            if (!r.welcomed || r.target_id != p.first) continue;
            net::unsubscribe(conn, topic_of(p.first, p.second));
            std::erase(r.channels, p.second);
        }
        reconnect.insert(p.first);
        zorbex_log::printa(core::main_log(), 3, "reconcile_groups", true, "[SIGOUT] source %lld drained in group %s - removed there",
                           static_cast<long long>(p.second), tag_of(p.first));
    }
    for (const auto& [conn, r] : s.receivers)
        if (r.welcomed && r.connected && reconnect.count(r.target_id)) net::close(conn);
}

}  // namespace

bool reconcile_groups() {
    state& s = the_state();
    membership current = current_membership();
    std::set<pair_key> back;
    const bool marked = mark_taken_out_and_back(s, current, back);
    const bool membership_changed = current != s.published;
    if (membership_changed) take_membership(s, std::move(current), back);
    s.reconciled_once = true;
    const bool refused = refuse_gone_groups(s);
    const std::set<pair_key> drained = drained_pairs(s);
    for (const pair_key& p : back) {
        std::lock_guard<std::mutex> hold(s.mutex);
        s.restored.erase(p);
        s.restored_unflat.erase(p);
    }
    if (marked || !drained.empty()) drain_save(s);
    remove_drained(s, drained);
    return membership_changed || refused || !drained.empty();
}

void recount_subscribers() {
    state& s = the_state();
    std::map<int32_t, int32_t> counts;
    int32_t total = 0;
    for (const auto& [conn, r] : s.receivers)
        if (r.connected && r.welcomed) {
            ++counts[r.target_id];
            ++total;
        }
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        changed = counts != s.subscribers;
        s.subscribers = std::move(counts);
        s.connected_count = total;
    }
    // Kind 2 is filed under the targets topic: the frontends refresh the groups' receiver counts.
    if (changed) core::notify(2, 0, 0);
}

}  // namespace routing::signal_output
