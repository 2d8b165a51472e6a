// The "/copier" connections: the network thread queues what happens on them, the core thread's poll handles it.
#include <utility>

#include "liball/std/one_line.h"
#include "service/net/endpoint.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/signal_feed/signal_mapping.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

constexpr const char* k_out_of_order = "a frame out of order";

// The queue has its own mutex, so queuing never waits for work done under s.mutex. The wake comes
// after the lock is released, so the woken thread does not run straight into it.
void push(inbound&& record) {
    state& s = the_state();
    {
        std::lock_guard<std::mutex> hold(s.inbound_mutex);
        s.inbound_queue.push_back(std::move(record));
    }
    core::wake();
}

void refuse_code(int64_t conn, vlx_signal::refused_code code, const std::string& reason) {
    refuse(conn, static_cast<int32_t>(code), reason);
}

// The new receiver starts without a welcome; until greet gives it one, on_message accepts nothing
// from it but a hello.
void on_opened(state& s, const inbound& in) {
    receiver r;
    r.address = in.address;
    r.connected_ms = now_ms();
    r.connected = true;
    s.receivers[in.conn] = std::move(r);
}

// True when a receiver closed.
bool on_closed(state& s, int64_t conn) {
    auto it = s.receivers.find(conn);
    if (it == s.receivers.end()) return false;
    receiver& r = it->second;
    r.connected = false;
    r.seen_ms = now_ms();
    r.replay.reset();
    // A welcomed receiver stays listed as disconnected, with the time it was last seen, until
    // greet replaces it when the same key and installation connect again. One never welcomed has
    // no such identity to keep. The reference r is dead after the erase.
    if (!r.welcomed) s.receivers.erase(it);
    return true;
}

// Whole tables while the answer stays under this, so that it fits in one message of the receiver's.
std::size_t g_answer_limit = 15u * 1024u * 1024u;

void answer_mappings(int64_t conn, const receiver& r) {
    // An empty answer would make the receiver delete every table it received from here: while this copier's
    // mapping store is not open there is nothing to answer.
    if (!mapping::db().is_open()) {
        zorbex_log::printa(core::main_log(), 2, "poll", true,
                           "[SIGOUT] %s asked for the symbol tables - not answered: the mapping store is not open",
                           qvstr::one_line(r.customer));
        return;
    }
    // Just the channels this receiver subscribed to in its hello are exported, not everything its
    // group offers.
    std::vector<long long> ids(r.channels.begin(), r.channels.end());
    vlx_signal::mapping_sets m = signal_mapping::export_for(ids);
    std::string bytes = vlx_signal::encode(m);
    const std::size_t all = m.sets.size();
    // Tables are dropped whole from the end, and each name goes to the front of cut_tables to keep
    // the original order: cutting C and then B from A, B, C lists B, C. The names take space too,
    // so the size is measured again each round. If no table fits, the answer still goes out with
    // the names.
    while (bytes.size() >= g_answer_limit && !m.sets.empty()) {
        m.cut_tables.insert(m.cut_tables.begin(), m.sets.back().name);
        m.sets.pop_back();
        bytes = vlx_signal::encode(m);
    }
    if (!m.cut_tables.empty())
        zorbex_log::printa(core::main_log(), 2, "poll", true, "[SIGOUT] %s: symbol tables cut: %d of %d sent",
                           qvstr::one_line(r.customer), static_cast<int>(m.sets.size()), static_cast<int>(all));
    net::send(conn, std::move(bytes));
    zorbex_log::printa(core::main_log(), 3, "poll", true,
                       "[SIGOUT] %s: %d symbol table(s) sent (%u row(s) not sendable)", qvstr::one_line(r.customer),
                       static_cast<int>(m.sets.size()), m.skipped_rows);
}

void on_message(state& s, int64_t conn, const std::string& payload) {
    auto it = s.receivers.find(conn);
    // A record may name a connection that is no longer listed; it is ignored.
    if (it == s.receivers.end()) return;
    receiver& r = it->second;
    vlx_signal::frame f;
    if (vlx_signal::decode_frame(payload, f) != vlx_signal::refusal::ok) {
        refuse_code(conn, vlx_signal::refused_code::protocol, "a frame that could not be read");
        return;
    }
    // The hello must come first and just once; presence and table requests need a welcome before
    // them. Any other kind ends the connection.
    switch (f.kind) {
    case 1:
        if (r.welcomed) refuse_code(conn, vlx_signal::refused_code::protocol, k_out_of_order);
        else greet(s, conn, r, f.hello);
        return;
    case 5:
        if (!r.welcomed) {
            refuse_code(conn, vlx_signal::refused_code::protocol, k_out_of_order);
            return;
        }
        r.target_accounts = f.presence.target_accounts;
        r.seen_ms = now_ms();
        return;
    case 7:
        if (!r.welcomed) {
            refuse_code(conn, vlx_signal::refused_code::protocol, k_out_of_order);
            return;
        }
        answer_mappings(conn, r);
        return;
    default:
        refuse_code(conn, vlx_signal::refused_code::protocol, k_out_of_order);
    }
}

}  // namespace

void detail::set_mapping_answer_limit(std::size_t bytes) { g_answer_limit = bytes; }

void set_endpoint(net::endpoint* endpoint) {
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.endpoint = endpoint;
}

// The first value is the record's kind, and poll relies on it: 0 opened, 1 message, 2 closed.
void conn_opened(int64_t conn, const std::string& address) { push(inbound{0, conn, address, {}}); }

void conn_message(int64_t conn, std::string&& payload) { push(inbound{1, conn, {}, std::move(payload)}); }

void conn_closed(int64_t conn) { push(inbound{2, conn, {}, {}}); }

void refuse(int64_t conn, int32_t code, const std::string& reason) {
    vlx_signal::refused r;
    r.code = static_cast<vlx_signal::refused_code>(code);
    r.reason = reason;
    // The reason is sent before the close so that the peer can learn why. The receivers map is
    // left alone here; the entry is dealt with when the closed record reaches on_closed.
    net::send(conn, vlx_signal::encode(r));
    net::close(conn);
}

void drop_key_receivers(uint64_t key_id) {
    // Refusing inside this loop is possible because refuse neither adds nor erases receivers.
    for (const auto& [conn, r] : the_state().receivers)
        if (r.connected && r.welcomed && r.key_id == key_id)
            refuse_code(conn, vlx_signal::refused_code::disabled, "this access key is switched off");
}

void poll() {
    state& s = the_state();
    std::deque<inbound> records;
    {
        std::lock_guard<std::mutex> hold(s.inbound_mutex);
        // The swap takes the whole batch at once and keeps the lock short; records queued while
        // this batch is handled wait for the next poll.
        records.swap(s.inbound_queue);
    }
    bool closed = false;
    for (const inbound& in : records) {
        if (in.kind == 0) on_opened(s, in);
        else if (in.kind == 1) on_message(s, in.conn, in.payload);
        else closed = on_closed(s, in.conn) || closed;
    }
    // Runs after the records, so a receiver that closed in this batch has already lost its replay
    // and one just greeted can go on with its own.
    continue_replays(s);
    bool changed = false;
    if (const int64_t now = steady_now_ms(); now >= s.next_reconcile_ms) {
        // Counted from now, not from the missed time: a run due at 10500 that happens at 10900
        // sets 11400, so a late poll does not cause a burst of runs.
        s.next_reconcile_ms = now + 500;
        changed = reconcile_groups();
    }
    // greet recounts for itself, which leaves closings and changed groups to be counted here, once
    // per poll however many there were.
    if (changed || closed) recount_subscribers();
}

}  // namespace routing::signal_output
