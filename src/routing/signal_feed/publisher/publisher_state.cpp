// The publisher's state record, its links, and which channels each Client Mode group offers.
#include "src/routing/signal_feed/publisher/publisher_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "liball/std/slot.h"
#include "src/core/core_thread.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"

namespace routing::signal_output {
namespace {

slot<std::shared_ptr<const publisher_links>> g_links{std::make_shared<const publisher_links>()};
std::atomic<int64_t (*)()> g_steady{nullptr};

// An enabled target of the Client Mode kind.
bool is_open_group(const zorb_globals::target_ptr& t) {
    return t && t->kind == zorbex_target::client_group && t->enabled.load();
}

bool is_open_group(const zorb_globals& g, int32_t group) { return is_open_group(g.target(group)); }

}  // namespace

state& the_state() {
    static state* s = new state();  // never destroyed: network threads may still reach it at exit
    return *s;
}

void set_links(publisher_links l) { g_links.install(std::make_shared<const publisher_links>(std::move(l))); }

std::shared_ptr<const publisher_links> links() { return g_links.get(); }

std::string text_setting(const char* key, const std::string& fallback) {
    const auto l = links();
    return l->text_setting ? l->text_setting(key, fallback) : fallback;
}

int64_t int_setting(const char* key, int64_t fallback) {
    const auto l = links();
    return l->int_setting ? l->int_setting(key, fallback) : fallback;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool bool_setting(const char* key, bool fallback) {
    const auto l = links();
    return l->bool_setting ? l->bool_setting(key, fallback) : fallback;
}

bool store_text(const char* key, const std::string& value) {
    const auto l = links();
    return l->store_text && l->store_text(key, value);
}

int64_t steady_now_ms() {
    if (int64_t (*f)() = g_steady.load()) return f();
    return core::steady_ms();
}

void detail::set_steady_clock(int64_t (*now)()) { g_steady.store(now); }

std::string topic_of(int32_t group, int64_t channel) {
    return "g/" + std::to_string(group) + "/c/" + std::to_string(channel);
}

std::set<int64_t> channels_of(int32_t group) {
    std::set<int64_t> out;
    const zorb_globals* g = routing::run_globals();
    const auto l = links();
    if (!g || !is_open_group(*g, group) || !l->has_registry || !l->find_source || !l->has_registry()) return out;
    for (const zorbex_route& r : g->routes()) {
        if (!r.enabled || r.target_id != group) continue;
        source_view s;
        // Signals received from another copier are never published on.
        if (l->find_source(r.source_uid, s) && !s.deleted && s.kind != 3) out.insert(r.source_uid);
    }
    return out;
}

std::set<int32_t> groups_of(int64_t channel) {
    std::set<int32_t> out;
    const zorb_globals* g = routing::run_globals();
    if (!g) return out;
    // Asked with every routed event: the open groups are read from one look at the targets, and an installation
    // without any (most) never looks up a target per connector.
    std::vector<int32_t> open;
    for (const zorb_globals::target_ptr& t : g->targets())
        if (is_open_group(t)) open.push_back(t->target_id);
    if (open.empty()) return out;
    for (const zorbex_route& r : g->routes())
        if (r.enabled && r.source_uid == channel && std::find(open.begin(), open.end(), r.target_id) != open.end())
            out.insert(r.target_id);
    return out;
}

bool is_published(int64_t channel) { return !groups_of(channel).empty(); }

}  // namespace routing::signal_output
