// The receiver's work on the core thread: links kept in step with the remote sources, then every received message
// in arrival order. Events are routed in order per channel (duplicates and loops dropped, jumps logged), gaps move
// the channel on, reports reach their source, symbol tables are stored. After a restart the stand says where each
// channel resumes.
#include "liball/std/one_line.h"
#include "liball/std/sqlite_statement.h"
#include "src/config/i18n.h"
#include "src/contracts/html_text.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/signal_mapping.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_input {
namespace {

// A poll before this interval has passed skips the whole pass over the registry's sources and goes
// straight to the received messages.
constexpr int64_t k_sync_every_ms = 1000;

std::shared_ptr<qv_log> log_of(const remote_source& s) { return s.log ? s.log : core::main_log(); }

std::vector<remote_source> remote_sources() {
    const auto l = links();
    return l->remote_sources ? l->remote_sources() : std::vector<remote_source>{};
}

// The registered source of that key, when it exists.
bool source_by_key(int64_t key, remote_source& out) {
    const auto l = links();
    return l->remote_source_of && l->remote_source_of(key, out);
}

// Without a usable store or a row for this source the tracker stays (0, 0), which take_event reads
// as nothing taken yet. A step of 100 is SQLite's code for a row being ready. The casts undo those
// of stand_save.
void read_stand(const remote_source& src, channel_state& ch) {
    if (!stand_open()) return;
    if (auto st = ST().db.select_bound("SELECT epoch,seq FROM stand WHERE source_key=?", {src.source_key});
        st && st->step() == 100)
        ch.tracker = {static_cast<uint64_t>(st->int64(0)), static_cast<uint64_t>(st->int64(1))};
    if (ch.tracker.seq != 0)
        zorbex_log::printa(log_of(src), 3, "sync_links", true, "[SIGIN] %s: resumes after signal %llu", src.label,
                           static_cast<unsigned long long>(ch.tracker.seq));
}

// Retiring threads that have ended are joined here, so that they do not pile up until stop.
void join_finished(state& s, std::vector<std::shared_ptr<std::atomic<bool>>>& done) {
    // The two lists are walked in step: the flag at one position belongs to the thread at the same
    // position, so both must be appended to and erased from together. A set flag means that the
    // thread has nothing left but to return, so the join does not hold up the core thread.
    auto flag = done.begin();
    for (auto it = s.retiring.begin(); it != s.retiring.end() && flag != done.end();) {
        if ((*flag)->load()) {
            it->join();
            it = s.retiring.erase(it);
            flag = done.erase(flag);
        } else {
            ++it;
            ++flag;
        }
    }
}

std::vector<std::shared_ptr<std::atomic<bool>>>& retiring_done() {
    static auto* v = new std::vector<std::shared_ptr<std::atomic<bool>>>();
    return *v;
}

// Destroying a link joins its thread, which may still sit in a connect or in a receive slice. A
// helper thread does that waiting, so the core thread goes on at once; the flag it shares with
// join_finished tells when the helper itself can be joined.
void retire(state& s, std::unique_ptr<link> l) {
    l->request_stop();
    auto done = std::make_shared<std::atomic<bool>>(false);
    retiring_done().push_back(done);
    s.retiring.emplace_back([l = std::shared_ptr<link>(std::move(l)), done]() mutable {
        l.reset();  // stops and joins the link's thread
        done->store(true);
    });
}

// Works out which links the active sources need, retires those that no longer match and starts the
// missing ones. Sources with the same host, port and key id share one link. With sources 1 and 2
// on a link, deactivating 2 turns the wanted set from {1, 2} into {1}, so the link is replaced by
// one that greets for source 1 alone.
void sync_links(state& s) {
    const int64_t now = core::steady_ms();
    if (now < s.next_sync_ms) return;
    join_finished(s, retiring_done());
    std::map<std::string, access_key::key> wanted_keys;
    std::map<std::string, std::set<int64_t>> wanted_sources;
    std::map<int64_t, std::string> source_links;
    for (const remote_source& src : remote_sources()) {
        if (!src.active) continue;
        access_key::key k;
        // A source whose key text does not parse gets neither a link nor a channel in this pass.
        if (access_key::parse(src.remote_key, k) != access_key::result::ok) continue;
        const std::string id = link_id(k);
        wanted_keys[id] = k;
        wanted_sources[id].insert(src.source_key);
        source_links[src.source_key] = id;
        // A channel already known keeps its source and its tracker, also when its link is
        // replaced, so the stand is read just once, when the channel is first entered. Reading it
        // again could put an older point over the one in memory.
        const auto [it, fresh] = s.channels.try_emplace({id, channel_of(src.account)});
        if (!fresh) continue;
        it->second.source_key = src.source_key;
        read_stand(src, it->second);
    }
    for (auto it = s.links.begin(); it != s.links.end();) {
        auto want = wanted_sources.find(it->first);
        // A link stays only while the set of sources it was started for is exactly the wanted one;
        // a source added or removed needs a new greeting with other resume points.
        if (want != wanted_sources.end() && want->second == s.link_sources[it->first]) {
            ++it;
            continue;
        }
        s.link_sources.erase(it->first);
        retire(s, std::move(it->second));
        it = s.links.erase(it);
    }
    for (const auto& [id, key] : wanted_keys) {
        if (s.links.count(id)) continue;
        // Must be set before resume_of is called, since that keeps only the channels whose source
        // is in this set; otherwise the greeting would carry no resume points.
        s.link_sources[id] = wanted_sources[id];
        auto l = std::make_unique<link>(id, key);
        l->start(resume_of(id));
        s.links[id] = std::move(l);
    }
    // Replaced as a whole, so a source that became inactive loses its entry, and with it its view
    // and its way to request symbol tables.
    s.source_link = std::move(source_links);
    s.next_sync_ms = now + k_sync_every_ms;
    s.views_stale.store(true);
}

uint32_t own_install_id() { return static_cast<uint32_t>(routing::order_registry::current_installation_id()); }

// Decides by epoch and sequence whether an event is new. From (0, 0), epoch 7 with sequence 40 is
// taken as the start; then 40 again is dropped, 41 is in order, 43 is taken but logged as a jump,
// and a late 42 is dropped.
void take_event(state& s, const std::string& link, const vlx_signal::envelope& env) {
    if (env.origin_install_id == 0 || env.origin_install_id == own_install_id()) {
        zorbex_log::printa(core::main_log(), 2, "handle", true,
                           "[SIGIN] channel %llu: a signal whose origin is this copier (or unknown) was dropped - a "
                           "loop (E13)",
                           static_cast<unsigned long long>(env.channel_id));
        return;
    }
    auto it = s.channels.find({link, env.channel_id});
    if (it == s.channels.end()) return;
    signal_seq::seq_tracker& t = it->second.tracker;
    bool in_order = true;
    // With nothing on record there is no point to measure a jump from, so the first event is in
    // order whatever its sequence.
    if (t.epoch == 0 && t.seq == 0) {
        t.epoch = env.epoch;
    } else if (t.epoch == env.epoch) {
        if (env.seq <= t.seq) return;
        in_order = env.seq == t.seq + 1;
    } else {
        // Sequences of different epochs are not compared: the event is taken even with a lower
        // number, and signals count as missed.
        t.epoch = env.epoch;
        in_order = false;
    }
    // The tracker moves before the source is checked, so an event for an inactive or missing
    // source counts as taken in memory, though it is neither routed nor saved.
    t.seq = env.seq;
    remote_source src;
    if (!source_by_key(it->second.source_key, src) || !src.active) return;
    if (!in_order)
        zorbex_log::printa(log_of(src), 2, "handle", true,
                           "[SIGIN] %s: signals were missed (now at %llu) - what was missed is not copied", src.label,
                           static_cast<unsigned long long>(env.seq));
    // The registry books copies under the raw hash; channels, stand rows and links use the signed key.
    routing::mt_event e = env.event;
    e.source = src.raw_hash;
    if (const auto l = links(); l->route_event) l->route_event(src.source_key, e);
    // Saved after the routing, so that an end of the program between the two does not leave a
    // stand that is past an event never routed.
    stand_save(it->second.source_key, t);
}

// A channel that carried nothing yet is told where the sender stands; saved, that point lets a later greeting, after
// a reconnect or a restart, be replayed what came since. A gap never moves a channel back within an epoch: a link
// being replaced may already have delivered what the gap says comes next, and taking it again would copy it twice.
void take_gap(state& s, const std::string& link, const vlx_signal::frame& f) {
    auto it = s.channels.find({link, f.gap.channel_id});
    if (it == s.channels.end()) return;
    signal_seq::seq_tracker& t = it->second.tracker;
    // The gap names the next sequence to come, while the tracker holds the last one taken: a
    // next_seq of 41 gives 40. Zero is kept as zero, because the unsigned subtraction would wrap
    // to the largest value and every later event of the epoch would look like a duplicate.
    const signal_seq::seq_tracker at{f.env.epoch, f.gap.next_seq == 0 ? 0 : f.gap.next_seq - 1};
    if (t.epoch == at.epoch && t.seq >= at.seq) return;
    const bool fresh = t.epoch == 0 && t.seq == 0;
    t = at;
    stand_save(it->second.source_key, t);
    // A channel that had taken nothing has missed nothing, so its first point is stored without a
    // log line.
    if (fresh) return;
    zorbex_log::printa(core::main_log(), 2, "handle", true,
                       "[SIGIN] channel %llu: the sender cannot replay what was missed - nothing of the gap is copied; "
                       "its book is corrected by the next report",
                       static_cast<unsigned long long>(f.gap.channel_id));
}

// Reports are not checked against the tracker and do not move it. They pass the same origin check
// as events, but are dropped without a log line.
void take_report(state& s, const std::string& link, const vlx_signal::report& r) {
    if (r.origin_install_id == 0 || r.origin_install_id == own_install_id()) return;
    auto it = s.channels.find({link, r.channel_id});
    if (it == s.channels.end()) return;
    remote_source src;
    if (!source_by_key(it->second.source_key, src) || !src.active) return;
    if (const auto l = links(); l->take_report) l->take_report(src.source_key, r.positions, r.has_orders, r.orders);
}

void take_mappings(state& s, const std::string& link, const vlx_signal::mapping_sets& m) {
    std::string label;
    // Channels sort by link first and channel id second, so the search from id 0 finds the link's
    // first channel and the walk ends at the next link. The label is the company of the last
    // channel with a registered source, or empty.
    for (auto it = s.channels.lower_bound({link, 0}); it != s.channels.end() && it->first.first == link; ++it) {
        remote_source src;
        if (source_by_key(it->second.source_key, src)) label = src.company;
    }
    // The total is the tables sent plus those cut: 3 sets and 2 cut tables are logged as 3 of 5.
    if (!m.cut_tables.empty())
        zorbex_log::printa(core::main_log(), 2, "handle", true, "[SIGIN] symbol tables cut: %d of %d sent",
                           static_cast<int>(m.sets.size()), static_cast<int>(m.sets.size() + m.cut_tables.size()));
    std::string summary, shown;
    signal_mapping::import_from(link, label, m, summary, &shown);
    zorbex_log::printa(core::main_log(), 2, "handle", true, "[SIGIN] symbol tables stored: %s",
                       qvstr::one_line(summary));
    // The text is escaped because it is set between markup; the log line above takes the plain
    // summary on one line instead.
    const std::string html = "<p>" + html_escape(shown) + ".</p><p>" +
                             i18n::tr("They are on the Symbol Mapping page as read-only 'HUB: ...' tables; pick one "
                                      "in a connector of these signals, or a copy of it.") +
                             "</p>";
    core::notify_with(20, core::html_message{i18n::tr("Symbol tables received"), html, ""}, 0);
    core::notify(22, 0, 0);
}

// Runs on the core thread, so the handlers below change channels and trackers without a lock.
// Kinds without a case are ignored silently, while an unreadable frame is logged and does not
// affect those after it.
void handle(state& s, const inbound& in) {
    vlx_signal::frame f;
    if (vlx_signal::decode_frame(in.frame, f) != vlx_signal::refusal::ok) {
        zorbex_log::printa(core::main_log(), 2, "handle", true, "[SIGIN] a frame that could not be read was dropped");
        return;
    }
    switch (f.kind) {
    case 0: take_event(s, in.link, f.env); break;
    case 2: on_welcome(in.link, f.welcome); break;
    case 4: take_gap(s, in.link, f); break;
    case 6: take_report(s, in.link, f.report); break;
    case 8: take_mappings(s, in.link, f.mapping_sets); break;
    default: break;
    }
}

void rebuild_views(state& s) {
    std::map<int64_t, link_view> views;
    for (const auto& [key, id] : s.source_link)
        if (auto it = s.links.find(id); it != s.links.end())
            views[key] = link_view{it->second->connected(), it->second->text()};
    // The new map is built before the lock is taken, so link_of on another thread waits for no
    // more than the swap. The old map is freed after the lock is released, because it was declared
    // first.
    std::lock_guard<std::mutex> hold(s.views_lock);
    s.views.swap(views);
}

}  // namespace

// The links are synced first, so that a channel exists before its messages are looked up; a
// message for an unknown channel is dropped.
void poll() {
    state& s = S();
    sync_links(s);
    std::deque<inbound> records;
    {
        inbound_queue& q = Q();
        std::lock_guard<std::mutex> hold(q.mutex);
        // Taking the whole queue at once frees the lock before any handling, so link threads can
        // go on pushing; what they add meanwhile is left for the next poll.
        records.swap(q.records);
    }
    for (const inbound& in : records) handle(s, in);
    // Handling may have moved the trackers, so each link gets fresh resume points for its next
    // greeting. Without this a reconnect would ask for a replay from the point known when the link
    // was started.
    if (!records.empty())
        for (auto& [id, l] : s.links) l->set_resume(resume_of(id));
    // The flag is cleared before the rebuild, so a change that arrives during it sets the flag
    // again and is picked up by the next poll.
    if (s.views_stale.exchange(false)) rebuild_views(s);
}

// All links are asked to stop before the first is joined, so their waits overlap instead of adding
// up. The clear then joins each thread through the link's destructor.
void stop() {
    state& s = S();
    for (auto& [id, l] : s.links) l->request_stop();
    s.links.clear();
    s.link_sources.clear();
    for (std::thread& t : s.retiring)
        if (t.joinable()) t.join();
    s.retiring.clear();
    // Cleared together with the retiring threads, so that the two lists stay in step.
    retiring_done().clear();
    stand_close();
    std::lock_guard<std::mutex> hold(s.views_lock);
    s.views.clear();
}

// Reads just the copied views, since the links themselves belong to the core thread.
link_view link_of(long long source_key) {
    state& s = S();
    std::lock_guard<std::mutex> hold(s.views_lock);
    auto it = s.views.find(source_key);
    return it == s.views.end() ? link_view{} : it->second;
}

// True means queued, not sent: the link's thread sends the request after its current receive wait,
// and the tables come back later as a frame of kind 8.
bool request_mappings(long long source_key) {
    state& s = S();
    auto id = s.source_link.find(source_key);
    if (id == s.source_link.end()) return false;
    auto l = s.links.find(id->second);
    if (l == s.links.end() || !l->second->connected()) return false;
    l->second->queue(vlx_signal::encode_mapping_request());
    return true;
}

}  // namespace routing::signal_input
