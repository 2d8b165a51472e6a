#pragma once
// Internal to the publisher: its one process-wide state record, created on first use and never destroyed. Members
// marked "core thread" are touched only by poll and the operations the core thread runs; those under `mutex` are
// shared with the publishing path, which runs on the threads that route source events; `inbound` is filled by the
// network thread under its own mutex.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/signal_feed/channel_journal.h"
#include "src/routing/signal_feed/publisher/publisher_links.h"
#include "src/routing/signal_feed/publisher/signal_output.h"

namespace routing::signal_output {

struct key_rec : key_row {
    std::string secret_hash;
};

// One network callback: 0 opened, 1 message, 2 closed.
struct inbound {
    int32_t kind = 0;
    int64_t conn = 0;
    std::string address;
    std::string payload;
};

// A greeting's replay that did not fit under the connection's send limit: the rest goes out in later turns, each
// portion once the previous one is written.
struct replay_entry {
    int64_t channel = 0;
    uint64_t last_seq = 0;
    uint64_t epoch = 0;
    bool started = false;  // its report went out and `next_seq` holds the next frame to send
    uint64_t next_seq = 0;
};
struct pending_replay {
    std::deque<replay_entry> entries;
    // The connection's unsent bytes as its server thread last answered; -1 while an answer is awaited.
    std::shared_ptr<std::atomic<int64_t>> unsent;
};

struct receiver : receiver_row {
    bool welcomed = false;
    std::unique_ptr<pending_replay> replay;
};

using pair_key = std::pair<int32_t, int64_t>;  // (group, channel)

// A pending order published and not yet filled whole or cancelled, in its last published version, with the groups
// that received it: where its opening went and where it was published since. Where the source drains, only these
// groups get its changes and its fills; elsewhere they would be entries of their own. `filled`: what its executions
// so far have filled (an order that fills in several rests on until the last).
struct resting_entry {
    routing::mt_event event;
    std::set<int32_t> groups;
    double filled = 0;
};

// The circuit breaker of one channel. The opening times are on the steady clock (a wall clock set back would fill
// the window); since_ms is a wall-clock stamp, shown and stored.
struct breaker {
    bool loaded = false;
    bool stopped = false;
    bool manual = false;
    int64_t since_ms = 0;
    std::deque<int64_t> opening_times;
    std::map<uint64_t, resting_entry> resting;
    std::set<uint64_t> withheld;
};

struct state {
    qv_sqlite::db store;
    bool open = false;
    std::map<uint64_t, key_rec> keys;
    std::map<int64_t, receiver> receivers;  // core thread
    // The groups' membership as the last reconcile saw it. Written by the core thread alone and under `mutex`: the
    // publishing path reads it there, so that a source taken out since still sends its closes to the group until
    // the next reconcile lets it drain there.
    std::map<int32_t, std::set<int64_t>> published;
    int64_t next_reconcile_ms = 0;
    bool reconciled_once = false;

    std::mutex inbound_mutex;
    std::deque<inbound> inbound_queue;

    std::mutex mutex;
    net::endpoint* endpoint = nullptr;
    std::map<pair_key, signal_seq::channel_journal> journals;
    uint64_t epoch = 0;
    std::map<int32_t, int32_t> subscribers;
    std::map<int64_t, std::string> last_reports;
    int32_t connected_count = 0;
    std::set<pair_key> draining;
    std::set<pair_key> restored;
    std::set<pair_key> restored_unflat;
    std::map<int64_t, breaker> breakers;
};

state& the_state();
// The installed links (never null).
std::shared_ptr<const publisher_links> links();
std::string text_setting(const char* key, const std::string& fallback);
int64_t int_setting(const char* key, int64_t fallback);
bool bool_setting(const char* key, bool fallback);
bool store_text(const char* key, const std::string& value);

// Wall-clock milliseconds since 1970: stamps only.
int64_t now_ms();
// Steady-clock milliseconds: the breaker's window and the reconcile's period.
int64_t steady_now_ms();

namespace detail {
// Tests give their own steady clock; nullptr restores the real one.
void set_steady_clock(int64_t (*now)());
// Tests: the size under which a symbol-table answer must stay (15 MiB).
void set_mapping_answer_limit(std::size_t bytes);
}  // namespace detail

}  // namespace routing::signal_output
