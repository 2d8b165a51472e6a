// The "/copier" connections: the network thread queues what happens on them, the core thread's poll handles it.
#include <utility>

#include "service/net/endpoint.h"
#include "src/core/core_thread.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

constexpr const char* k_out_of_order = "a frame out of order";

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
    if (!r.welcomed) s.receivers.erase(it);
    return true;
}

void on_message(state& s, int64_t conn, const std::string& payload) {
    auto it = s.receivers.find(conn);
    if (it == s.receivers.end()) return;
    receiver& r = it->second;
    vlx_signal::frame f;
    if (vlx_signal::decode_frame(payload, f) != vlx_signal::refusal::ok) {
        refuse_code(conn, vlx_signal::refused_code::protocol, "a frame that could not be read");
        return;
    }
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
        // An empty answer would make the receiver delete the tables it received before, so none is sent until
        // this copier can export its symbol tables.
        zorbex_log::printa(core::main_log(), 3, "poll", true,
                           "[SIGOUT] %s asked for the symbol tables - not answered: this copier does not send its "
                           "symbol tables yet",
                           r.customer);
        return;
    default:
        refuse_code(conn, vlx_signal::refused_code::protocol, k_out_of_order);
    }
}

}  // namespace

void set_endpoint(net::endpoint* endpoint) {
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.endpoint = endpoint;
}

void conn_opened(int64_t conn, const std::string& address) { push(inbound{0, conn, address, {}}); }

void conn_message(int64_t conn, std::string&& payload) { push(inbound{1, conn, {}, std::move(payload)}); }

void conn_closed(int64_t conn) { push(inbound{2, conn, {}, {}}); }

void refuse(int64_t conn, int32_t code, const std::string& reason) {
    vlx_signal::refused r;
    r.code = static_cast<vlx_signal::refused_code>(code);
    r.reason = reason;
    net::send(conn, vlx_signal::encode(r));
    net::close(conn);
}

void drop_key_receivers(uint64_t key_id) {
    for (const auto& [conn, r] : the_state().receivers)
        if (r.connected && r.welcomed && r.key_id == key_id)
            refuse_code(conn, vlx_signal::refused_code::disabled, "this access key is switched off");
}

void poll() {
    state& s = the_state();
    std::deque<inbound> records;
    {
        std::lock_guard<std::mutex> hold(s.inbound_mutex);
        records.swap(s.inbound_queue);
    }
    bool closed = false;
    for (const inbound& in : records) {
        if (in.kind == 0) on_opened(s, in);
        else if (in.kind == 1) on_message(s, in.conn, in.payload);
        else closed = on_closed(s, in.conn) || closed;
    }
    continue_replays(s);
    bool changed = false;
    if (const int64_t now = steady_now_ms(); now >= s.next_reconcile_ms) {
        s.next_reconcile_ms = now + 500;
        changed = reconcile_groups();
    }
    if (changed || closed) recount_subscribers();
}

}  // namespace routing::signal_output
