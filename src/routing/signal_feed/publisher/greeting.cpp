// A receiver's Hello: the checks in their order, then the Welcome, the subscriptions and the replay.
#include "liball/std/one_line.h"
#include "service/net/endpoint.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/signal_feed/publisher/key_secret.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_output {
namespace {

using vlx_signal::refused_code;

const char* kind_text(const source_view& v) {
    switch (v.kind) {
    case 1: return "TWS/Gateway";
    case 2: return "Signal API";
    case 3: return "Remote Copier";
    default: break;
    }
    if (v.mt_version == 4) return "MT4";
    if (v.mt_version == 5 || v.mt_version == 54) return "MT5";
    return "generic";
}

uint32_t own_install_id() { return static_cast<uint32_t>(routing::order_registry::current_installation_id()); }

// The first check that fails refuses the hello; null when the key may come in.
const key_rec* checked_key(state& s, int64_t conn, const receiver& r, const vlx_signal::hello& h) {
    if (!s.open) {
        refuse(conn, static_cast<int32_t>(refused_code::unspecified), "the access keys could not be read");
        return nullptr;
    }
    if (h.protocol != 1) {
        refuse(conn, static_cast<int32_t>(refused_code::protocol), "this copier speaks protocol 1");
        return nullptr;
    }
    auto it = s.keys.find(h.key_id);
    // An unknown key id and a wrong secret read alike, so that a peer cannot probe which key ids exist.
    if (it == s.keys.end() || !same_digest(sha256_hex(h.secret), it->second.secret_hash)) {
        zorbex_log::printa(core::main_log(), 2, "on_hello", true,
                           "[SIGOUT] %s: refused - unknown access key or wrong secret (key id %llu)", r.address,
                           static_cast<unsigned long long>(h.key_id));
        refuse(conn, static_cast<int32_t>(refused_code::bad_key), "unknown access key");
        return nullptr;
    }
    const key_rec& k = it->second;
    if (!k.enabled) {
        refuse(conn, static_cast<int32_t>(refused_code::disabled), "this access key is switched off");
        return nullptr;
    }
    if (h.install_id != 0 && h.install_id == own_install_id()) {
        refuse(conn, static_cast<int32_t>(refused_code::self), "a copier cannot receive its own signals");
        return nullptr;
    }
    if (k.target_id < 1) {
        refuse(conn, static_cast<int32_t>(refused_code::bad_key),
               "an access key of an earlier version - ask your provider for a new one");
        return nullptr;
    }
    const zorb_globals* g = routing::run_globals();
    const zorb_globals::target_ptr group = g ? g->target(k.target_id) : nullptr;
    if (!group || group->kind != zorbex_target::client_group) {
        refuse(conn, static_cast<int32_t>(refused_code::disabled), "this group no longer exists");
        return nullptr;
    }
    return &k;
}

vlx_signal::welcome welcome_for(state& s, const std::set<int64_t>& offered) {
    vlx_signal::welcome w;
    w.sender_name = text_setting("/SignalOutput/sender_name", "");
    w.sender_install_id = own_install_id();
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        w.epoch = s.epoch;
    }
    const auto l = links();
    for (int64_t c : offered) {
        source_view v;
        if (!l->find_source || !l->find_source(c, v)) continue;
        w.channels.push_back({static_cast<uint64_t>(c), v.label, kind_text(v), v.running});
    }
    return w;
}

}  // namespace

void greet(state& s, int64_t conn, receiver& r, const vlx_signal::hello& h) {
    const key_rec* k = checked_key(s, conn, r, h);
    if (!k) return;

    // A receiver that reconnects replaces its old, disconnected line.
    std::erase_if(s.receivers, [&](const auto& kv) {
        return kv.first != conn && !kv.second.connected && kv.second.key_id == k->key_id &&
               kv.second.install_id == h.install_id;
    });
    const int32_t group = k->target_id;
    r.key_id = k->key_id;
    r.target_id = group;
    r.customer = k->customer;
    r.version = h.program_version;
    r.install_id = h.install_id;
    r.target_accounts = h.target_accounts;
    r.seen_ms = now_ms();
    r.welcomed = true;

    // Offered: what the group publishes and every source that still sends its closes there, as publishing sees it:
    // those draining in it, and those the last reconcile saw in it (taken out since, they drain from the next one).
    std::set<int64_t> offered = channels_of(group);
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        for (const pair_key& p : s.draining)
            if (p.first == group) offered.insert(p.second);
        if (auto last = s.published.find(group); last != s.published.end())
            offered.insert(last->second.begin(), last->second.end());
    }
    const vlx_signal::welcome w = welcome_for(s, offered);
    net::send(conn, vlx_signal::encode(w));

    r.channels.clear();
    r.replay = std::make_unique<pending_replay>();
    r.replay->unsent = std::make_shared<std::atomic<int64_t>>(0);
    for (const vlx_signal::resume_point& p : h.resume) {
        const int64_t c = static_cast<int64_t>(p.channel_id);
        if (!offered.count(c)) continue;
        r.channels.push_back(c);
        r.replay->entries.push_back({c, p.last_seq, p.epoch, false, 0});
    }
    const std::size_t budget = replay_budget(s);
    bool done = false;
    {
        // Publishing appends to the journals and sends on the topics under this mutex: a frame lands either in the
        // replay or, later, on the topic, never in both and never in neither.
        std::lock_guard<std::mutex> hold(s.mutex);
        done = advance_replay(s, conn, r, budget);
    }
    if (done) r.replay.reset();
    else ask_unsent(conn, r, budget);

    zorbex_log::printa(core::main_log(), 3, "on_hello", true,
                       "[SIGOUT] %s (%s, version %s, %u target accounts) connected with key %llu: %d of %d signal(s) "
                       "subscribed",
                       qvstr::one_line(r.customer), r.address, qvstr::one_line(r.version), r.target_accounts,
                       static_cast<unsigned long long>(r.key_id), static_cast<int>(r.channels.size()),
                       static_cast<int>(w.channels.size()));
    recount_subscribers();
}

}  // namespace routing::signal_output
