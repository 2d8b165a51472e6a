#include "src/sources/ib_sources.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "src/routing/conn_noise.h"
#include "src/routing/links/ib_source_links.h"
#include "src/sources/ib_source_book.h"
#include "src/sources/ib_source_checks.h"
#include "src/sources/ib_source_fills.h"
#include "src/sources/ib_source_intake.h"
#include "src/sources/source_log_sink.h"

namespace routing {

namespace {

bool g_wired = false;

std::string link_key(long long source_id) { return "s" + std::to_string(source_id); }

// A handler that throws must not make the manager drop the reports behind it: each one catches and logs.
template <class F>
void guarded(const char* name, F&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        ib_source_line(nullptr, 1, name, std::string("[IBSRC] ") + name + " threw: " + e.what());
    } catch (...) {
        ib_source_line(nullptr, 1, name, std::string("[IBSRC] ") + name + " threw");
    }
}

void wire() {
    auto& m = sources();
    m.on_fill([](const zorbex::source_fill& f) { guarded("on_source_fill", [&] { on_source_fill(f); }); });
    m.on_order([](const zorbex::source_order& o) { guarded("on_source_order", [&] { on_source_order(o, false); }); });
    m.on_error([](const zorbex::source_error& e) { guarded("on_source_error", [&] { on_source_error(e); }); });
    m.on_synced([](long long id) { guarded("on_source_synced", [&] { on_source_synced(id); }); });
    m.on_event_queued(ib_site().wake);
    m.on_state(
        [](long long id, zorbex::source_state s) { guarded("on_source_state", [&] { on_source_state(id, s); }); });
    g_wired = true;
}

// The first target whose TWS endpoint is the source's, byte for byte ("localhost" is not "127.0.0.1").
const target_endpoint* conflicting_target(const std::vector<target_endpoint>& targets, const ib_source_ref& s) {
    const std::string host = s.ib_host();
    for (const auto& t : targets)
        if (t.host == host && t.port == s.ib_port()) return &t;
    return nullptr;
}

}  // namespace

zorbex::source_manager& sources() {
    static zorbex::source_manager manager;
    return manager;
}

void ib_sources_sync() {
    if (!g_wired) wire();
    set_ib_source_net_lookup(ib_source_net);
    if (!ib_site().ibkr_sources) return;
    for (const auto& src : ib_site().ibkr_sources()) {
        const long long id = static_cast<long long>(src->id());
        if (!src->active()) {
            sources().remove_source(id);
            continue;
        }
        if (sources().state(id) != zorbex::source_state::disconnected) continue;
        if (ib_site().target_endpoints) {
            const auto targets = ib_site().target_endpoints();
            if (const target_endpoint* t = conflicting_target(targets, *src)) {
                ib_source_line(src.get(), 1, "ib_sources_sync",
                               "[IBSRC] " + src->display_name() + ": REFUSED - its endpoint is also " + t->host + ":" +
                                   std::to_string(t->port) + " (target " + std::to_string(t->id) +
                                   "). No host:port may be both a source and a target; the copier would copy its own "
                                   "orders back to itself.");
                src->deactivate_and_save();
                continue;
            }
        }
        zorbex::source_cfg cfg;
        cfg.id = id;
        cfg.name = src->display_name();
        cfg.host = src->ib_host();
        cfg.port = src->ib_port();
        cfg.client_id = src->ib_client_id();
        cfg.account = src->ib_account();
        if (const auto log = src->logger()) cfg.logger = make_source_connection_logger(src->log_name(), log);
        ib_source_line(src.get(), 3, "ib_sources_sync",
                       "[IBSRC] " + src->display_name() + ": connecting as an OBSERVER to " + cfg.host + ":" +
                           std::to_string(cfg.port) + " clientId=" + std::to_string(cfg.client_id) +
                           " (it places nothing - there is no order path on a source)");
        // A new connection starts from an empty book: what an earlier one of this id left (perhaps of another
        // login) is not this one's.
        book_forget_source(id);
        sources().add_source(cfg);
    }
}

void on_source_state(long long id, zorbex::source_state state) {
    static std::map<long long, bool> shown;
    const auto src = ib_site().find ? ib_site().find(id) : nullptr;
    const bool was = shown.count(id) && shown[id];
    shown[id] = state == zorbex::source_state::synced;
    // Heard after the poll handed over the records queued before it: from here the working set is the login's.
    reported_complete_note(id, shown[id]);
    if (was != shown[id] && src && ib_site().notify_sources) ib_site().notify_sources(*src);

    const std::string key = link_key(id);
    const std::string name = src ? src->display_name() : std::string("<unknown source>");
    auto log_state = [&] {
        ib_source_line(src.get(), 3, "operator()", "[IBSRC] " + name + ": " + zorbex::to_string(state));
    };
    switch (state) {
        case zorbex::source_state::disconnected:
            link_noise().clear_noted(key);
            log_state();
            book_forget_source(id);
            break;
        case zorbex::source_state::connecting:
        case zorbex::source_state::reconnecting:
            if (link_noise().mark_noted(key)) log_state();  // once per outage
            // Not at connecting: the poll that reports it may have handed over the new session's snapshot first.
            // The wait that comes before every reconnect is where the old session's book goes.
            if (state == zorbex::source_state::reconnecting) book_forget_source(id);
            break;
        case zorbex::source_state::synced: {
            log_state();
            const auto back = link_noise().connected(key, ib_wall_ms());
            if (back.ended)
                ib_source_line(src.get(), 2, "operator()",
                               "[IBSRC] " + name + ": TWS connected again after " + conn_duration(back.length_ms) +
                                   " (" + std::to_string(back.refusals) + " refused attempts)");
            break;
        }
        default: log_state(); break;
    }
}

void ib_sources_poll() {
    sources().poll();
    // A target that syncs after a source reports its accounts only now: the overlap guard runs again.
    if (ib_site().synced_targets) {
        static std::set<int> known;
        std::set<int> now;
        for (int id : ib_site().synced_targets()) now.insert(id);
        const bool gained = std::any_of(now.begin(), now.end(), [&](int id) { return !known.count(id); });
        known = std::move(now);
        if (gained) ib_sources_recheck_overlap();
    }
    flush_awaiting_contract();
    flush_stale_parked();
}

void ib_sources_stop() { sources().remove_all(); }

void ib_sources_set_log_level(const char* level) {
    if (level) sources().set_log_level(level);
}

bool ib_source_connected(long long source_id) { return sources().state(source_id) == zorbex::source_state::synced; }

}  // namespace routing
