// Publishing a source's events to its Client Mode groups, and the circuit breaker that holds back its openings.
// Everything here runs under the state mutex (any routing thread); the configuration is read before it is taken.
#include <algorithm>
#include <charconv>
#include <utility>

#include "service/net/endpoint.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

constexpr int k_remote_kind = 3;
using routing::event_kind;
constexpr event_kind k_open = event_kind::open, k_modify_pending = event_kind::modify_pending,
                     k_cancel_pending = event_kind::cancel_pending, k_switch = event_kind::position_switch;

struct cb_limit {
    bool enabled = true;
    int64_t max_openings = 100;
    int64_t window_s = 60;
    int64_t window_ms() const { return window_s > 0 ? window_s * 1000 : 60000; }
};

cb_limit cb_limits() {
    cb_limit l;
    l.enabled = bool_setting("/SignalOutput/cb_enabled", true);
    l.max_openings = int_setting("/SignalOutput/cb_max_openings", 100);
    l.window_s = int_setting("/SignalOutput/cb_window_s", 60);
    return l;
}

std::string cb_key(int64_t channel) { return "/SignalOutput/cb_state/c" + std::to_string(channel); }

void cb_load(breaker& b, int64_t channel) {
    if (b.loaded) return;
    b.loaded = true;
    const std::string text = text_setting(cb_key(channel).c_str(), "");
    if (text.empty()) return;
    // Anything not empty reads as stopped: a damaged text must not let openings out again.
    b.stopped = true;
    b.manual = text.rfind("manual:", 0) == 0;
    b.since_ms = 0;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const char* first = text.data() + colon + 1;
        std::from_chars(first, text.data() + text.size(), b.since_ms);
    }
}

void cb_save(const breaker& b, int64_t channel) {
    const std::string text = b.stopped ? (b.manual ? "manual:" : "auto:") + std::to_string(b.since_ms) : "";
    if (!store_text(cb_key(channel).c_str(), text) && links()->store_text)
        zorbex_log::printa(core::main_log(), 1, "cb_save", true,
                           "[SIGOUT] the openings state of channel %lld could not be stored - after a restart it may "
                           "differ",
                           static_cast<long long>(channel));
}

breaker& loaded_breaker(state& s, int64_t channel) {
    breaker& b = s.breakers[channel];
    cb_load(b, channel);
    return b;
}

uint32_t own_install_id() { return static_cast<uint32_t>(routing::order_registry::current_installation_id()); }

// The groups that still get the source's closes beyond those it is published in: where it drains, and where the
// last reconcile saw it as a member (taken out since, it drains there from the next reconcile on).
std::set<int32_t> closing_groups(const state& s, int64_t channel) {
    std::set<int32_t> out;
    for (const pair_key& p : s.draining)
        if (p.second == channel) out.insert(p.first);
    for (const auto& [group, channels] : s.published)
        if (channels.count(channel)) out.insert(group);
    return out;
}

// Openings go to the published groups alone, everything else also where the source still drains; a resting
// order's change or fill (`rest`) goes only where the source drains and that order was received.
std::set<int32_t> groups_for(const state& s, int64_t channel, bool opening, const std::set<int32_t>& published,
                             const resting_entry* rest) {
    std::set<int32_t> groups = published;
    if (opening) return groups;
    for (int32_t g : closing_groups(s, channel))
        if (!rest || rest->groups.count(g)) groups.insert(g);
    return groups;
}

void emit_locked(state& s, int64_t channel, const routing::mt_event& e, const std::set<int32_t>& groups) {
    for (int32_t g : groups) {
        signal_seq::channel_journal& j = s.journals[{g, channel}];
        vlx_signal::envelope env;
        env.seq = j.next_seq;
        env.origin_install_id = own_install_id();
        env.channel_id = static_cast<uint64_t>(channel);
        env.epoch = s.epoch;
        env.event = e;
        std::string frame = vlx_signal::encode(env);
        if (s.endpoint) s.endpoint->publish(topic_of(g, channel), frame);
        j.append(std::move(frame));
    }
}

int cb_stop_locked(state& s, int64_t channel, breaker& b, bool manual) {
    b.stopped = true;
    b.manual = manual;
    b.since_ms = now_ms();
    b.opening_times.clear();
    const std::set<int32_t> published = groups_of(channel);
    int n = 0;
    for (const auto& [ticket, rest] : b.resting) {
        routing::mt_event cancel = rest.event;
        cancel.kind = k_cancel_pending;
        // Filled in part: the receivers withdraw the remainder and keep what the source keeps.
        cancel.order_filled = rest.filled;
        emit_locked(s, channel, cancel, groups_for(s, channel, false, published, nullptr));
        ++n;
    }
    b.resting.clear();
    b.withheld.clear();
    cb_save(b, channel);
    return n;
}

std::shared_ptr<qv_log> log_of(routed_source& source) {
    std::shared_ptr<qv_log> l = source.logger();
    return l ? l : core::main_log();
}

bool is_opening(const routing::mt_event& e, bool known) {
    return ((e.kind == k_open || e.kind == k_modify_pending) && !known) || e.kind == k_switch;
}

void count_opening(state& s, routed_source& source, int64_t channel, breaker& b, const cb_limit& lim) {
    // A terminal that reconnects reports its orders again: that is no burst. Asked of the source itself, never of
    // the registry: this runs on the source's dispatch thread, which the registry stops while holding its lock.
    if (source.boarding_or_quiet() || !lim.enabled || lim.max_openings <= 0) return;
    const int64_t now = steady_now_ms();
    const int64_t w = lim.window_ms();
    while (!b.opening_times.empty() && b.opening_times.front() <= now - w) b.opening_times.pop_front();
    b.opening_times.push_back(now);
    if (static_cast<int64_t>(b.opening_times.size()) <= lim.max_openings) return;
    const int n = cb_stop_locked(s, channel, b, false);
    zorbex_log::printa(log_of(source), 1, "publish", true,
                       "[SIGOUT] CIRCUIT BREAKER: %s sent more than %d opening(s) within %d s - its NEW entries are "
                       "no longer published (%d resting entr(ies) withdrawn at the receivers). Closes and stop/target "
                       "changes still go out. Resume it in the Signal Output dialog.",
                       source.display_name(), static_cast<int>(lim.max_openings), static_cast<int>(lim.window_s), n);
}

// A fill of a pending order: an open, or a change of the ticket that now names a market order (how a MetaTrader 4
// pending order that fills is reported, and a netting order that fills into a position).
bool is_fill(const routing::mt_event& e) {
    return e.kind == k_open || ((e.kind == event_kind::modify_bracket || e.kind == event_kind::modify_position) &&
                                e.mt_type == routing::otype::mkt);
}

// One execution of an order that has more to fill: the order rests on with its remainder.
bool fills_in_part(const routing::mt_event& e, const resting_entry& rest) {
    return e.kind == k_open && e.order_filled > 0 && e.order_filled < rest.event.lots * (1 - 1e-9);
}

// Whether the event continues a resting order: a change, or a fill of it (the last one included).
bool continues(const routing::mt_event& e) { return e.kind == k_modify_pending || is_fill(e); }

// A resting entry ends with every event that shows its order no longer pending: filled whole, deleted (a
// MetaTrader 4 deletion is a close) or gone into a position's close or reversal. Left behind, a stop would withdraw
// it and close at the receivers what the source still holds.
void keep_resting(breaker& b, const routing::mt_event& e, const std::set<int32_t>& groups) {
    if (e.ticket == 0) return;
    const auto found = b.resting.find(e.ticket);
    if (e.kind == k_modify_pending) {
        resting_entry& rest = b.resting[e.ticket];
        rest.event = e;
        rest.groups.insert(groups.begin(), groups.end());
        return;
    }
    if (found == b.resting.end()) return;
    if (fills_in_part(e, found->second)) {
        found->second.filled = std::max(found->second.filled, e.order_filled);
        found->second.groups.insert(groups.begin(), groups.end());
        return;
    }
    const bool over = is_fill(e) || e.kind == k_cancel_pending || e.kind == event_kind::close ||
                      e.kind == event_kind::close_by || e.kind == k_switch;
    if (over) b.resting.erase(found);
}

}  // namespace

void publish(routed_source& source, const routing::mt_event& e) {
    if (source.source_kind() == k_remote_kind) return;
    const int64_t channel = source.mtinstance_hash_signed();
    // The groups come from the connector list's snapshot, outside the mutex: a source published nowhere and
    // draining nowhere costs that lookup and one short look at the draining pairs and the last membership.
    const std::set<int32_t> published = groups_of(channel);
    state& s = the_state();
    if (published.empty()) {
        std::lock_guard<std::mutex> hold(s.mutex);
        if (closing_groups(s, channel).empty()) return;
    }
    const cb_limit lim = cb_limits();

    std::lock_guard<std::mutex> hold(s.mutex);
    if (published.empty() && closing_groups(s, channel).empty()) return;
    breaker& b = loaded_breaker(s, channel);
    const bool known = e.ticket != 0 && b.resting.count(e.ticket) != 0;
    const bool opening = is_opening(e, known);
    if (opening && !b.stopped) count_opening(s, source, channel, b, lim);
    if (opening && b.stopped) {
        if (!b.withheld.insert(e.ticket).second) return;
        zorbex_log::printa(log_of(source), 2, "publish", true,
                           "[SIGOUT] %s %s ticket %llu: an opening is NOT published - the signal's openings are "
                           "stopped (%s)",
                           source.display_name(), e.symbol, static_cast<unsigned long long>(e.ticket),
                           b.manual ? "by the operator" : "circuit breaker");
        return;
    }
    // Looked up after the breaker had its turn: a trip withdraws every resting order.
    const auto rest = b.resting.find(e.ticket);
    const bool follow_up = !opening && rest != b.resting.end() && continues(e);
    const std::set<int32_t> groups = groups_for(s, channel, opening, published, follow_up ? &rest->second : nullptr);
    keep_resting(b, e, groups);
    emit_locked(s, channel, e, groups);
}

void publish_report(routed_source& source, const std::string& positions, bool has_orders, const std::string& orders) {
    if (source.source_kind() == k_remote_kind) return;
    const int64_t channel = source.mtinstance_hash_signed();
    vlx_signal::report r;
    r.channel_id = static_cast<uint64_t>(channel);
    r.origin_install_id = own_install_id();
    r.positions = positions;
    r.has_orders = has_orders;
    r.orders = orders;
    std::set<int32_t> groups = groups_of(channel);
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    const std::string frame = vlx_signal::encode(r, s.epoch);
    s.last_reports[channel] = frame;
    if (!s.endpoint) return;
    groups.merge(closing_groups(s, channel));
    for (int32_t g : groups) s.endpoint->publish(topic_of(g, channel), frame);
}

std::vector<breaker_row> breakers() {
    std::set<int64_t> channels;
    if (const zorb_globals* g = routing::run_globals())
        for (const auto& t : g->targets())
            if (t && t->kind == zorbex_target::client_group) channels.merge(channels_of(t->target_id));
    const int64_t w = cb_limits().window_ms();
    const int64_t now = steady_now_ms();
    std::vector<breaker_row> out;
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    for (int64_t c : channels) {
        const breaker& b = loaded_breaker(s, c);
        breaker_row row;
        row.channel = c;
        row.stopped = b.stopped;
        row.manual = b.manual;
        row.since_ms = b.since_ms;
        for (int64_t t : b.opening_times)
            if (t > now - w) ++row.openings;
        row.resting = static_cast<int32_t>(b.resting.size());
        out.push_back(row);
    }
    return out;
}

bool openings_stopped(int64_t channel) {
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return loaded_breaker(s, channel).stopped;
}

int set_openings_stopped(int64_t channel, bool stop) {
    state& s = the_state();
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        breaker& b = loaded_breaker(s, channel);
        if (b.stopped == stop) return 0;
        if (stop) {
            n = cb_stop_locked(s, channel, b, true);
        } else {
            b.stopped = false;
            b.manual = false;
            b.since_ms = 0;
            b.opening_times.clear();
            b.withheld.clear();
            cb_save(b, channel);
        }
    }
    if (stop)
        zorbex_log::printa(core::main_log(), 2, "set_openings_stopped", true,
                           "[SIGOUT] channel %lld: openings STOPPED by the operator (%d resting entr(ies) withdrawn at "
                           "the receivers)",
                           static_cast<long long>(channel), n);
    else
        zorbex_log::printa(core::main_log(), 2, "set_openings_stopped", true,
                           "[SIGOUT] channel %lld: openings RESUMED by the operator", static_cast<long long>(channel));
    return n;
}

}  // namespace routing::signal_output
