/*
 * Supplies the operations behind the test hooks: install_test_hook_services() fills one table of
 * callables and hands it over, and the functions before it do the work that takes more than a
 * single call. Hooks speak in plain text and numbers, such as tokens, set names and separated
 * lists, which are turned here into source keys and route records before the actions, mapping and
 * routing code is called. Where globals or the source registry are needed they are looked up on
 * each call, and their absence is answered by false, 0 or an error line.
 */
#include "src/session/hook_services.h"

#include "src/globals/zorb_globals.h"
#include "src/mapping/mapping_db.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/views/exec_view.h"
#include "src/routing/views/pending_view.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/port_actions.h"
#include "src/session/position_actions.h"
#include "src/session/route_actions.h"
#include "src/session/signal_feed_actions.h"
#include "src/session/source_actions.h"
#include "src/session/target_actions.h"
#include "src/session/test_hooks.h"

namespace core {

int64_t copy_mapping_sets_named(const std::string& from, const std::string& to) {
    int64_t last = 0;
    for (const auto& set : mapping::db().sets())
        if (set.name == from) last = mapping::db().set_copy(set.id, to);
    return last;
}

bool live_orders_of_source(const std::string& token, std::vector<live_copy>& out) {
    // Emptied before the first check, so a false answer does not leave the rows of an earlier
    // call. True with no rows means that the source is known but has no live copies.
    out.clear();
    zorb_globals* globals = vlx_app::globals();
    const std::shared_ptr<source_registry> sources = globals ? globals->registry() : nullptr;
    uint64_t hash = 0;
    if (!sources || !sources->find_by_token(token, hash)) return false;
    std::vector<routing::order_registry::live_order> live;
    // The token lookup gives an unsigned hash while the order registry is asked with a signed key.
    // The cast keeps the bits, so a hash of 2^63 or more becomes a negative key.
    routing::registry().live_orders_of_source(static_cast<int64_t>(hash), live);
    for (const auto& l : live) out.push_back(live_copy{l.target_id, l.uid, l.role, l.symbol});
    return true;
}

namespace {

std::vector<std::string> split(const std::string& line, char at) {
    // Starts with one empty part, so the result is never empty: an empty line gives one empty
    // part, and "a,,b" gives three with an empty one in the middle.
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == at) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

long long number(const std::string& text) {
    try {
        // Reads the leading number and ignores what follows, so "12x" gives 12. Text without a
        // number, or one out of range, throws and ends as 0.
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace

// A Signal API source with its connectors, as a test driver sets one up: the source under the token (created unless
// the enabled line is "off"), one connector per listed target (an existing one keeps its other settings) with the
// mapping set, the allocation "target:name:method" listed for it, and the source and the API port switched on or
// off together.
std::string set_up_signal_source(const signal_source_request& r) {
    zorb_globals* globals = vlx_app::globals();
    const auto sources = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    std::shared_ptr<zorb_metatrader> source;
    uint64_t hash = 0;
    if (sources && sources->find_by_token(r.token, hash)) source = sources->get(hash);
    // Anything but exactly "off" switches on, an empty line included.
    const bool enabled = r.enabled_line != "off";
    if (!source && enabled) source = actions::add_signal_source(r.name, r.token);
    // Reached for an unknown token with "off", where nothing is created, and when adding the
    // source gave none.
    if (!source) return "error=no source";
    // Checked before the first connector is saved, so a token of another kind of source leaves
    // that source and its connectors as they were.
    if (source->source_kind() != zorb_metatrader::kind_signal) return "error=the token belongs to a source of another kind";
    const int64_t key = source->mtinstance_hash_signed();
    int saved = 0;
    for (const std::string& piece : split(r.targets, ',')) {
        const int target = static_cast<int>(number(piece));
        zorbex_route route;
        // Starting from the stored connector keeps the settings not assigned below; a new one
        // starts from the defaults of zorbex_route.
        if (const auto existing = globals->route(key, target)) route = *existing;
        route.source_uid = key;
        route.target_id = target;
        route.enabled = enabled;
        route.mapping_set_id = number(r.mapping_set);
        for (const std::string& entry : split(r.allocations, ';')) {
            const size_t first = entry.find(':');
            // An entry without a colon, or with nothing behind the first one, is skipped without
            // an error.
            if (first == std::string::npos || first + 1 == entry.size()) continue;
            const size_t second = entry.find(':', first + 1);
            // The part before the first colon is compared as text with the whole listed target:
            // "3" does not match "30:main:a", nor "03:main:a". When several entries match, the
            // last one wins; when none does, the connector keeps the allocation it had.
            if (second == std::string::npos || entry.compare(0, first, piece) != 0) continue;
            route.alloc_type = 1;
            // For "3:main:a:b" the colons are found at 1 and 6: the name is the 4 characters from
            // 2, "main", and the method is everything from 7, "a:b", further colons included.
            route.alloc_name = zorbex_route::text(entry.substr(first + 1, second - first - 1));
            route.alloc_method = zorbex_route::text(entry.substr(second + 1));
        }
        // A connector that cannot be saved only lowers the number in the answer; the others are
        // still tried.
        if (actions::save_route(route)) ++saved;
    }
    // Done after the connectors are saved, so a source switched on here already has them with
    // their mapping set and allocation.
    actions::set_source_active(source, enabled);
    const int port = actions::set_api_port_enabled(enabled).state;
    return "key=" + std::to_string(key) + "\nroutes=" + std::to_string(saved) + "\nport=" + std::to_string(port);
}

// The report a test driver gives, published for every source that is published in a group: how many.
// Every source of the registry (none without one).
std::vector<std::shared_ptr<zorb_metatrader>> registry_sources() {
    zorb_globals* globals = vlx_app::globals();
    const auto sources = globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
    // Shared pointers, so the sources stay alive while a caller works through the list. Callers
    // check each entry for null and for deleted sources themselves.
    std::vector<std::shared_ptr<zorb_metatrader>> all;
    if (sources) sources->export_elements_const(all);
    return all;
}

int publish_reports(const std::string& positions, bool has_orders, const std::string& orders) {
    int n = 0;
    for (const auto& source : registry_sources()) {
        if (!source || source->deleted() || source->source_kind() == zorb_metatrader::kind_remote ||
            !routing::signal_output::is_published(source->mtinstance_hash_signed()))
            continue;
        // The same report goes out for each source that passes the filter; the number returned
        // counts these calls, not what became of them.
        routing::signal_output::publish_report(*source, positions, has_orders, orders);
        ++n;
    }
    return n;
}

// Asks the sender of every active remote source for its symbol tables: how many requests went out.
int request_mappings_of_remote_sources() {
    int n = 0;
    for (const auto& source : registry_sources())
        if (source && !source->deleted() && source->active() && source->source_kind() == zorb_metatrader::kind_remote)
            n += actions::request_remote_mappings(source->mtinstance_hash_signed(), 0);
    return n;
}

namespace {

// What the trading pages show, for a driver outside the process.
std::string trading_tables() {
    const auto pending = trading::pending_rows(-1, true);
    // Each table starts with its row count, so a driver knows how many lines follow. With nothing
    // to show the text is "pending=0" and "executions=0", one per line.
    std::string out = "pending=" + std::to_string(pending.size()) + "\n";
    for (const auto& r : pending)
        out += "pending " + std::to_string(r.uid) + " " + r.status + " " + r.ticket + " " + r.symbol + "\n";
    const auto executions = trading::exec_rows(-1, true);
    out += "executions=" + std::to_string(executions.size()) + "\n";
    for (const auto& r : executions)
        out += "execution " + r.action + " " + r.size + " " + r.symbol + " " + r.account + "\n";
    return out;
}

}  // namespace

void install_test_hook_services() {
    test_hook_services s;
    s.publish_reports = publish_reports;
    s.request_mappings = request_mappings_of_remote_sources;
    s.copy_mapping_set = copy_mapping_sets_named;
    s.live_orders_of_source = live_orders_of_source;
    s.maintain_all_sources = actions::maintain_all_sources;
    s.signal_source = set_up_signal_source;
    // The first line of "route_enable" is the connector's signed source key, as "signal_source" answers it.
    s.set_route_enabled = [](long long source_key, long target, bool enable) {
        return actions::set_route_enabled(source_key, static_cast<int>(target), enable);
    };
    s.cancel_order = [](long long uid) { return actions::cancel_order(uid); };
    s.perf_block = [](long long source_id, bool block) {
        const std::string label = std::to_string(source_id);
        if (block)
            routing::perf_filter_block(source_id, label.c_str());
        else
            routing::perf_filter_unblock(source_id, label.c_str());
        // Answers the state the filter holds after the change, not the one that was asked for.
        return routing::perf_filter_is_manually_blocked(source_id);
    };
    s.set_target_active = [](long target, bool active, int& rc) {
        rc = actions::set_target_active(static_cast<int>(target), active, nullptr);
    };
    s.create_key = [](const std::string& customer, long group, std::string& key, std::string& error) {
        // An empty key is the sign of failure; the reason is left to create_signal_key(), which
        // gets the caller's error text to fill.
        key = actions::create_signal_key(customer, static_cast<int>(group), error);
        return !key.empty();
    };
    // The diagnostics switches of config.json, saved at once.
    s.set_config_bool = [](const std::string& path, bool value) { store_bool(path, value, "set_config_bool"); };
    s.trading_tables = trading_tables;
    // Handed over only when every operation is set; s is moved from here and must not be used
    // afterwards.
    set_test_hook_services(std::move(s));
}

}  // namespace core
