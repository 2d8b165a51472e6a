#include "src/routing/planner/routes_for_symbol.h"

#include <string>

#include "src/core/thread_kept_vector.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/planner/route_filter.h"
#include "src/routing/planner/target_in.h"

namespace routing {

namespace {

struct tally {
    int used = 0;
    int disabled = 0;
    int unavailable = 0;
    int filtered = 0;
    int excluded_real = 0;
    int groups = 0;
    qv_mfc_str details;
};

void report(const std::shared_ptr<qv_log>& log, const qv_mfc_str& symbol, const tally& t) {
    if (!log) return;
    const char* fn = "routes_for_symbol";
    if (t.excluded_real > 0)
        zorbex_log::printa(log, 0, fn, false,
                           "%s: TEST MODE - %d real target(s) excluded, %d simulated route(s) used. Nothing was sent "
                           "to a broker.",
                           symbol, t.excluded_real, t.used);
    const int not_used = t.disabled + t.unavailable + t.filtered;
    if (not_used > 0)
        zorbex_log::printa(log, 2, fn, false,
                           "%s: %d route(s) used, %d NOT: %d connector disabled, %d target unavailable, %d symbol "
                           "filtered -%s",
                           symbol, t.used, not_used, t.disabled, t.unavailable, t.filtered, t.details);
    if (t.used == 0 && t.groups > 0)
        zorbex_log::printa(log, 5, fn, false, "%s: no broker route - sent to %d Client Mode group(s) only", symbol,
                           t.groups);
    else if (t.used == 0)
        zorbex_log::printa(log, 1, fn, false,
                           "%s: NO route to any target - this order is copied NOWHERE. Check the routing matrix "
                           "(connector enabled?) and the symbol filter.",
                           symbol);
}

// What one source's connectors answer for one symbol in one version of the connector list and of the target list,
// read by the thread that asks: the source's connectors in list order, each with its target (null when the list has
// none) and whether its symbol filter carries the symbol (asked only of a connector that is on, to a target that is
// no Client Mode group). The connector list and the target list are replaced whole when anything of them changes,
// and the answer holds the versions it was read from, so a new version is a new answer; a target's switch changes
// in place, so it is read anew on every call. Kept for the last few (source, symbol) pairs of the thread, since the
// filter took every connector of every source and split its symbol lists into new texts, for every event.
struct connector_answer {
    const zorbex_route* connector = nullptr;
    const zorbex_target* target = nullptr;
    bool carries = false;
};

struct symbol_answer {
    zorb_globals::route_list::snapshot_type connectors;
    zorb_globals::target_list::snapshot_type targets;
    int64_t source_uid = 0;
    std::string symbol;
    std::vector<connector_answer> of_source;
    // The copies carried_routes last answered, and the connectors of these versions they copy: made again only when
    // another set carries the symbol (a connector holds several texts, and copying every one for every event cost
    // more than choosing them).
    std::vector<const zorbex_route*> copied_from;
    std::vector<zorbex_route> copies;
};

constexpr size_t k_kept_answers = 8;

symbol_answer& answer_of(const zorb_globals& globals, int64_t source_uid, const std::string& symbol) {
    thread_local std::vector<symbol_answer> kept;
    thread_local size_t next = 0;
    auto connectors = globals.routes();
    auto targets = globals.targets();
    symbol_answer* slot = nullptr;
    for (symbol_answer& a : kept) {
        if (a.source_uid != source_uid || a.symbol != symbol) continue;
        if (&*a.connectors == &*connectors && &*a.targets == &*targets) return a;
        slot = &a;
        break;
    }
    if (!slot) {
        if (kept.size() < k_kept_answers) {
            slot = &kept.emplace_back();
        } else {
            slot = &kept[next];
            next = (next + 1) % k_kept_answers;
        }
    }
    slot->source_uid = source_uid;
    slot->symbol = symbol;
    slot->of_source.clear();
    // The copies name connectors of the versions the slot let go (whose places new ones may take).
    slot->copied_from.clear();
    slot->copies.clear();
    // One take of the target list for every connector: asked per connector, each took the list's lock.
    target_finder finder(targets);
    for (const zorbex_route& c : *connectors) {
        if (c.source_uid != source_uid) continue;
        const auto* found = finder.find(c.target_id);
        connector_answer a{&c, found ? found->get() : nullptr, false};
        if (c.enabled && !(a.target && a.target->kind == zorbex_target::client_group))
            a.carries = route_filter::carries(c.list_mode, c.symbol_list.str(), c.symbol_blacklist.str(), symbol);
        slot->of_source.push_back(a);
    }
    slot->connectors = std::move(connectors);
    slot->targets = std::move(targets);
    return *slot;
}

// Judges each connector of the answers by the switches as they stand, hands each one that carries the symbol to
// carry in list order, logs why the others do not, and answers how many it handed.
template <typename Carry>
int judge(const std::vector<connector_answer>& answers, const std::shared_ptr<qv_log>& log, const qv_mfc_str& symbol,
          Carry&& carry) {
    const bool only_simulated = test_exclude_real();
    tally t;
    for (const connector_answer& a : answers) {
        const zorbex_route& c = *a.connector;
        const zorbex_target* target = a.target;
        if (target && target->kind == zorbex_target::client_group) {
            if (c.enabled && target->enabled) ++t.groups;
            continue;
        }
        if (!c.enabled) {
            t.details.AppendFormatV(" [t%d:connector disabled]", c.target_id);
            ++t.disabled;
            continue;
        }
        if (!target || !target->enabled) {
            t.details.AppendFormatV(" [t%d:%s]", c.target_id, target ? "target deactivated" : "no such target");
            ++t.unavailable;
            continue;
        }
        if (only_simulated && !target->simulated) {
            ++t.excluded_real;
            continue;
        }
        if (a.carries) {
            carry(c);
            ++t.used;
        } else {
            t.details.AppendFormatV(" [t%d:symbol filter mode=%d white='%s' black='%s']", c.target_id, c.list_mode,
                                    c.symbol_list.c_str(), c.symbol_blacklist.c_str());
            ++t.filtered;
        }
    }
    report(log, symbol, t);
    return t.used;
}

}  // namespace

int routes_for_symbol(const zorb_globals& globals, int64_t source_uid, const std::shared_ptr<qv_log>& log,
                      std::vector<zorbex_route>& out, const qv_mfc_str& symbol) {
    const std::vector<connector_answer>& answers = answer_of(globals, source_uid, symbol.str()).of_source;
    // Room for every connector at once: a route holds several texts, and each growth copied them all again.
    out.reserve(out.size() + answers.size());
    return judge(answers, log, symbol, [&](const zorbex_route& c) { out.push_back(c); });
}

const std::vector<zorbex_route>& carried_routes(const zorb_globals& globals, int64_t source_uid,
                                                const std::shared_ptr<qv_log>& log, const qv_mfc_str& symbol) {
    symbol_answer& answer = answer_of(globals, source_uid, symbol.str());
    thread_kept_vector<const zorbex_route*, struct carried_now> kept;
    std::vector<const zorbex_route*>& now = *kept;
    judge(answer.of_source, log, symbol, [&](const zorbex_route& c) { now.push_back(&c); });
    // The slot holds the versions these connectors belong to: one not moved elsewhere is the connector copied.
    if (now != answer.copied_from) {
        answer.copies.clear();
        answer.copies.reserve(now.size());
        for (const zorbex_route* c : now) answer.copies.push_back(*c);
        answer.copied_from.assign(now.begin(), now.end());
    }
    return answer.copies;
}

}  // namespace routing
