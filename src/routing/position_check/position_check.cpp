/*
 * Compares three figures for each contract of a source at a target: what the source reports, the
 * net fills the registry books for it and the broker's position. A pass takes the sources from the
 * installed callback and the targets from the run globals, lets states_of build the rows and
 * posrec::compare judge them, and logs the result. A compared pair is remembered with the source's
 * book epoch, so it is compared again only after that epoch changes or the pairs are forgotten.
 * That memory has no lock, which ties the pass and the rearm to one thread.
 */
#include "src/routing/position_check/position_check.h"

#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "liball/std/log_qv.h"
#include "liball/std/slot.h"
#include "src/contracts/target_snapshot.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/links/ib_source_links.h"
#include "src/routing/links/order_gate.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/position_check/posrec.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/run/position_book.h"

namespace routing {

namespace {

slot<position_check_sources> g_sources;
// (target id, signed source id) -> the source's book epoch when the pair was compared.
std::map<std::pair<int, int64_t>, uint32_t> g_done;

// The states of one source at one target; false when the source has no report yet.
bool states_of(routed_source& source, int target_id, const zorbex_route& connector,
               const std::map<int64_t, double>& broker, std::vector<posrec::contract_state>& out) {
    const auto raw = static_cast<int64_t>(source.mtinstance_hash());
    auto state = [&](const std::string& label, int64_t conid, double reported, const char* unit) {
        posrec::contract_state s;
        s.label = label;
        s.conid = conid;
        s.source = reported;
        // Own fills are looked up by source, target and contract, not by symbol. Two symbols that
        // resolve to one contract therefore give two states, each set against the contract's whole
        // own fill and whole broker position.
        s.own = registry().net_filled_by_source(target_id, raw, conid);
        const auto b = broker.find(conid);
        s.broker = b == broker.end() ? 0 : b->second;
        s.broker_known = true;  // a synced target's account snapshot is complete: a contract it lists not is flat
        s.unit = unit;
        out.push_back(std::move(s));
    };
    // An IBKR source reports by contract id already, so its net needs no symbol mapping and each
    // entry becomes a state directly.
    if (source.source_kind() == routed_source::ibkr) {
        std::map<long, double> net;
        // The IBKR sources key their logins by the raw hash.
        if (!ib_source_net_by_conid(static_cast<long long>(raw), net)) return false;
        for (const auto& [conid, contracts] : net) state("conid", conid, contracts, "contract(s)");
        return true;
    }
    auto& book = source.book();
    std::map<position_book::text, double> net;
    {
        // The net is copied under the book's lock, and the lock is dropped before the mapping and
        // registry lookups, so the book is not held while they run.
        std::lock_guard<std::recursive_mutex> g(book.lock());
        if (!book.has_reported_net()) return false;
        net = book.reported_net_by_symbol();
    }
    // Without a mapping set no symbol can be turned into a contract. Answering true with no states
    // marks the pair as compared for this epoch, where false would have it tried again at the next
    // pass.
    if (connector.mapping_set_id == 0) return true;
    for (const auto& [symbol, lots] : net) {
        const std::string label = position_book::symbol_key(symbol.str());
        const auto r = mapping::db().resolve(connector.mapping_set_id, label);
        // A symbol that maps to nothing, or to a basket of several contracts, is left out.
        if (!r.found || r.legs.size() != 1 || r.legs.front().contract.conid == 0) continue;
        state(label, r.legs.front().contract.conid, lots, "lot(s)");
    }
    return true;
}

}  // namespace

void set_position_check_sources(position_check_sources list) { g_sources.install(std::move(list)); }

void reconcile_positions_rearm() { g_done.clear(); }

void reconcile_positions_on_synced() {
    zorb_globals* globals = run_globals();
    const position_check_sources list = g_sources.get();
    if (!globals || !list) return;
    const auto sources = list();
    const auto targets = globals->targets();
    for (const auto& target : *targets) {
        if (!target) continue;
        const int target_id = target->target_id;
        if (!target_can_place_orders(target_id)) continue;
        std::map<int64_t, double> broker;
        bool broker_built = false;
        for (const auto& source : sources) {
            if (!source) continue;
            const int64_t sid = source->mtinstance_hash_signed();
            const auto connector = globals->route(sid, target_id);
            if (!connector || !connector->enabled) continue;
            // The epoch is read before the report is. If the book moves on during the comparison,
            // the older epoch is stored and the next pass compares the pair again.
            const uint32_t epoch = source->book().book_epoch();
            const auto key = std::make_pair(target_id, sid);
            if (const auto done = g_done.find(key); done != g_done.end() && done->second == epoch) continue;
            // The broker's positions are summed once per target, at the first source that needs
            // them, and shared by the rest: rows of 2 and -1 on one contract give 1. A target
            // whose pairs are all done costs no snapshot read.
            if (!broker_built) {
                for (const auto& row : qvsnap::of(target_id).positions()) broker[row.contract_id] += row.position;
                broker_built = true;
            }
            std::vector<posrec::contract_state> states;
            if (!states_of(*source, target_id, *connector, broker, states)) continue;  // no report yet: next tick
            g_done[key] = epoch;
            std::vector<posrec::finding> findings;
            posrec::compare(states, findings);
            const std::string tag = target_tag(target_id);
            const auto own_log = source->logger();
            for (const auto& f : findings)
                if (own_log)
                    zorbex_log::printa(own_log, 2, "reconcile_positions_on_synced", false,
                                       "[POSCHECK] target=%s %s (conid %lld): %s | %s", tag,
                                       posrec::verdict_name(f.verdict), static_cast<long long>(f.conid), f.what,
                                       f.advice);
            // The summary is written even with no findings, so the log shows that the pair was
            // compared.
            zorbex_log::printa(own_log ? own_log : core::main_log(), 3, "reconcile_positions_on_synced", false,
                               "[POSCHECK] target=%s source=%s: %d reported position(s) compared against the broker, "
                               "%d finding(s)",
                               tag, source->fingerprint_short().str(), static_cast<int>(states.size()),
                               static_cast<int>(findings.size()));
        }
    }
}

}  // namespace routing
