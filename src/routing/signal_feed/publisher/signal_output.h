#pragma once
// The publishing side of the signal feed: the access keys this copier issues to the customers of its Client Mode
// groups, and the receivers that connect with them on the remote port's "/copier" route. A receiver presents its
// key in a Hello; it is refused with a reason (Refused, then the connection is closed) or welcomed, subscribed to
// the channels it asks for and replayed what it missed.
//
// Threads: the network callbacks (conn_opened, conn_message, conn_closed) only queue a record and wake the core
// thread; poll handles them there. The key operations and receivers() run on the core thread too (the operations
// layer marshals its calls there). is_published, receivers_connected and clients may be called from any thread.
//
// The key text carries the key's secret: create_key hands it to its caller alone; nothing here logs or stores it
// (the key table keeps only the SHA-256 of the secret).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace net {
class endpoint;
}
namespace routing {
class routed_source;
struct mt_event;
}  // namespace routing

namespace routing::signal_output {

// One access key as the operations list it.
struct key_row {
    uint64_t key_id = 0;
    std::string customer;
    int32_t target_id = 0;  // its Client Mode group
    std::vector<int64_t> channels;
    bool enabled = true;
    int64_t created_ms = 0;
    std::string order_id;
    std::string email;
    std::string language;
    bool mailed = true;  // false from the issue of a key to be mailed until set_key_mailed
};

// The shop order a key is issued for.
struct key_order {
    std::string order_id;
    std::string email;
    std::string language;
    bool to_mail = false;
};

// One receiver as the frontends list it.
struct receiver_row {
    uint64_t key_id = 0;
    int32_t target_id = 0;
    std::string customer;
    std::string address;
    std::string version;
    uint32_t install_id = 0;
    uint32_t target_accounts = 0;
    std::vector<int64_t> channels;  // subscribed, in the order the receiver asked for them
    int64_t connected_ms = 0;
    int64_t seen_ms = 0;
    bool connected = false;
};

// --- the key store (signal_output.db) ---

// Opens the store at the path (created 0600: it holds the keys' hashes and customers' e-mail addresses) and loads
// the keys and the draining pairs. The publisher epoch is renewed on every call, whether or not it succeeds; a
// second call on an open store only renews it. False: the store stays closed, no receiver is let in and no key can
// be issued.
bool open(const std::string& path);
// Forgets the endpoint, the keys and the receivers and closes the store.
void close();

// Issues a key for a customer of a Client Mode group: the access key text, or empty with the reason in `error`
// (one of the seven refusal texts). The order may be absent.
std::string create_key(const std::string& customer, int32_t target_id, std::string& error,
                       const key_order* order = nullptr);
std::vector<key_row> keys();
bool set_key_mailed(uint64_t key_id);
// Switching a key off refuses its connected receivers at once.
bool set_key_enabled(uint64_t key_id, bool on);
// Refuses the key's connected receivers and forgets the key.
bool delete_key(uint64_t key_id);
// Deletes every key of the group. False when a key of it may be left: the store is not open (its keys are not known
// then) or a delete failed. A group whose keys are not all gone must stay: a group given its id later would let them
// in.
bool delete_keys_of(int32_t target_id);

// Welcomed receivers (still connected or not), in connection order.
std::vector<receiver_row> receivers();
// Connected, welcomed receivers in total and per group, as last counted.
int receivers_connected();
int clients(int32_t target_id);
// Whether the source (signed id) is published to at least one enabled Client Mode group.
bool is_published(int64_t channel);

// --- groups and topics ---

// "g/<group>/c/<channel>", both in signed decimal.
std::string topic_of(int32_t group, int64_t channel);
// The sources published to an enabled Client Mode group (never a source received over the feed).
std::set<int64_t> channels_of(int32_t group);
// The enabled Client Mode groups an enabled connector leads to from the source.
std::set<int32_t> groups_of(int64_t channel);

// --- publishing ---

// One published source as the breaker list shows it.
struct breaker_row {
    int64_t channel = 0;
    bool stopped = false;
    bool manual = false;    // stopped by the operator, else by the breaker
    int64_t since_ms = 0;   // wall-clock stamp of the stop; 0 while running
    int32_t openings = 0;   // counted within the window now
    int32_t resting = 0;    // pending orders published and still open
};

// Any thread that routes a source's events, before the event is routed: numbers the event per group and sends it
// to the groups the source is published in (an opening) or also drains in (anything else); a burst of openings
// trips the source's breaker, which withholds its openings and withdraws its resting entries at the receivers.
// A source published nowhere costs a lookup. Received signals are never published on.
void publish(routed_source& source, const mt_event& event);
// The source's positions and orders report: kept as the channel's last report (a subscribing receiver gets it
// first) and sent to its groups. Not journaled, not held back by a stop.
void publish_report(routed_source& source, const std::string& positions, bool has_orders, const std::string& orders);
// Every published source, ordered by channel.
std::vector<breaker_row> breakers();
bool openings_stopped(int64_t channel);
// The operator's stop (withdraws the resting entries, answers how many) or resume (answers 0). A stop persists
// across restarts until resumed. Already in that state: 0, nothing logged.
int set_openings_stopped(int64_t channel, bool stop);

// --- groups (core thread, from poll) ---

// Brings the receivers in step with the groups' membership; true when something changed.
bool reconcile_groups();
// Counts the connected, welcomed receivers per group and tells the frontends when the counts changed.
void recount_subscribers();

// --- connections ---

// The remote port's endpoint once it listens; none when it stops.
void set_endpoint(net::endpoint* endpoint);
// Network thread: queue the record and wake the core thread.
void conn_opened(int64_t conn, const std::string& address);
void conn_message(int64_t conn, std::string&& payload);
void conn_closed(int64_t conn);
// Core thread, fast tick: handles every queued record and continues the replays that wait for their connection.
void poll();
// Sends Refused {code, reason} and closes the connection.
void refuse(int64_t conn, int32_t code, const std::string& reason);

}  // namespace routing::signal_output
