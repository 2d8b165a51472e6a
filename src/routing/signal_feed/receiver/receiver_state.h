#pragma once
// Internal to the receiver: its one process-wide state (core thread, except `views`), the inbound queue the link
// threads fill, the stand store signal_input.db, and the link record. Created on first use, never destroyed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "liball/std/sqlite_db.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/receiver/receiver_links.h"
#include "src/routing/signal_feed/receiver/signal_input.h"
#include "src/routing/signal_feed/vlx_signal_records.h"

namespace routing::signal_seq {
// The epoch and sequence of the last frame taken on a channel; (0, 0): nothing taken, nothing on record.
struct seq_tracker {
    uint64_t epoch = 0;
    uint64_t seq = 0;
};
}  // namespace routing::signal_seq

namespace routing::signal_input {

// One link: a thread holding the connection to one sender for one access key.
class link {
public:
    link(std::string id, access_key::key key);
    // Stops the thread and waits for it.
    ~link();
    link(const link&) = delete;
    link& operator=(const link&) = delete;

    void start(std::vector<vlx_signal::resume_point> resume);
    void stop();
    // Sets the stop flag and wakes the thread, without waiting.
    void request_stop();
    void set_resume(std::vector<vlx_signal::resume_point> resume);
    // An encoded message sent once the connection is welcomed; kept across reconnections.
    void queue(std::string bytes);
    bool connected() const { return connected_.load(); }
    std::string text() const;
    const std::string& id() const { return id_; }
    const access_key::key& key() const { return key_; }

private:
    void run();
    // One connection from the connect to its end; answers the reason it ended (empty after a stop).
    std::string serve(class ws_conn& conn);
    void set_state(bool connected, const std::string& text);
    void send_outbox(class ws_conn& conn);

    const std::string id_;
    const access_key::key key_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    std::string text_;
    std::vector<vlx_signal::resume_point> resume_;
    std::vector<std::string> outbox_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
};

struct channel_state {
    int64_t source_key = 0;
    signal_seq::seq_tracker tracker;
};

struct state {
    std::map<std::string, std::unique_ptr<link>> links;
    std::list<std::thread> retiring;
    std::mutex views_lock;
    std::map<int64_t, link_view> views;
    // Set by a link whose state changed and by a sync of the links: the core thread's poll then rebuilds `views`
    // (a poll with nothing changed leaves them).
    std::atomic<bool> views_stale{true};
    std::map<std::string, std::set<int64_t>> link_sources;
    std::map<std::pair<std::string, uint64_t>, channel_state> channels;
    std::map<int64_t, std::string> source_link;
    int64_t next_sync_ms = 0;  // steady clock
};

struct inbound {
    std::string link;
    std::string frame;
};

struct inbound_queue {
    std::mutex mutex;
    std::deque<inbound> records;
};

struct stand_store {
    qv_sqlite::db db{gtstring<char>(), 10000, 20000};
    bool ok = false;
    bool tried = false;
};

state& S();
inbound_queue& Q();
stand_store& ST();
// The installed links (never null).
std::shared_ptr<const receiver_links> links();

// host + "|" + port + "|" + key id.
std::string link_id(const access_key::key& key);
// Opens signal_input.db once (until stop); false while it cannot be used.
bool stand_open();
void stand_save(int64_t source_key, const signal_seq::seq_tracker& tracker);
// Closes the store and lets the next stand_open try again.
void stand_close();

// The resume points of a link's channels, in channel order.
std::vector<vlx_signal::resume_point> resume_of(const std::string& link);
// The Welcome of a link: new signals become sources, the operator hears of changes, the offered rows are kept.
void on_welcome(const std::string& link, const vlx_signal::welcome& welcome);
// The Hello a link or a probe sends.
vlx_signal::hello hello_of(const access_key::key& key, std::vector<vlx_signal::resume_point> resume,
                           uint32_t target_accounts);
// The channel id an account text holds: its leading decimal digits, 0 without.
uint64_t channel_of(const std::string& account);

namespace detail {
// Tests: the retry waits last delay / divisor (the logged delay stays the real one); 1 restores.
void set_wait_divisor(int divisor);
}  // namespace detail

}  // namespace routing::signal_input
