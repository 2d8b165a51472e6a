#pragma once
// mt_comm_server: the copier's end of the MetaTrader bridge. Two WebSocket endpoints - the copy port on 127.0.0.1
// for the EAs of this machine, and the optional remote TLS port for EAs elsewhere ("/mt"), the Signal API
// ("/signal") and the signal feed's receivers ("/copier") - whose loop threads only keep the connection sets and
// queue records; one message thread works the queue in arrival order and handles every EA text
// (treatClientMessage), so the steps of one registration never interleave with another text.
//
// The queue is bounded per connection: an EA whose texts pile up beyond the bound (its messages are not worked off
// as fast as it sends) is cut with one log line rather than losing a text inside its stream; connection events are
// always queued, so no close is lost.
//
// An EA on the remote port registers only from a peer address that config.json lists for its ident token under
// "/MTConnection/RemoteEA/<token>" (addresses separated by ","): the token names an account and proves nothing, and
// whoever registers a source has its orders copied. The copy port admits by token alone: only this machine reaches it.
//
// Locks: the server lock (recursive) serialises start, stop and restart; the connection lock guards the connection
// sets and the per-connection queue counters only and is never held while calling out. The message thread must
// never call stopSocket, restart_socket or the destructor.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"
#include "service/net/endpoint.h"
#include "src/globals/globals_neighbours.h"

class config_handler;
class qv_socket_msg_handler;

class mt_comm_server : public qv_mutex, public bridge_server {
public:
    // Records the message thread works: a text of an EA connection, and a connection event (wparam below).
    static constexpr uint32_t record_text = 0;
    static constexpr uint32_t record_connection = 4;
    static constexpr uint64_t connection_opened = 0;
    static constexpr uint64_t connection_closed = 2;
    // The bound of one connection's queued texts.
    static constexpr size_t default_max_texts = 4096;
    static constexpr size_t default_max_bytes = 64u * 1024u * 1024u;

    // Opens nothing. Lines go to the application's main log; the log given is not used.
    mt_comm_server(std::shared_ptr<qv_log> log, std::shared_ptr<config_handler> config);
    ~mt_comm_server() override;

    virtual bool init();
    virtual bool deinit();
    // (Re)opens the copy port, starts the message thread and (re)opens the remote port; true when the copy port
    // listens.
    bool startSocket();
    void startRemote();
    bool stopSocket() override;
    bool restart_socket() override;
    // Reopens only the remote port; its state: 0 not open, 1 open, -1 failed.
    int restart_remote();
    int remote_state() const { return remote_state_.load(); }
    // The copy port as last read (the port that listens when it was 0).
    int copy_port() const { return copy_port_.load(); }
    int remote_port() const;

    int clientsConnected() override;
    bool wait_for_clients_closed(int total_ms, int step_ms) override;
    int sendClientMessage(const std::string& text, long connection) override;
    int postClientMessage(const std::string& text, long connection) override;
    void close_client(long connection) override;

    void post_event(uint32_t type, std::shared_ptr<qv_mfc_str> text, uint64_t wparam, int64_t lparam);
    void ea_opened(int64_t id, bool remote);
    void ea_message(int64_t id, std::string&& text);
    void ea_closed(int64_t id);

    // Always 0.
    int treatClientMessage(const qv_mfc_str& text, long connection);
    // Logs the refusal (cut at 2047 characters), sends the status code and closes the connection.
    void reject_client(long connection, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // No Origin header: not a web page.
    static bool not_from_a_browser(const net::http_request& request);
    // Tests cut the bound short.
    void set_queue_limits(size_t max_texts, size_t max_bytes);

private:
    struct queued {
        size_t texts = 0;
        size_t bytes = 0;
        bool cut = false;
    };

    void thread_socket_event();
    void stop_thread();
    void handle_record(uint32_t type, uint64_t wparam, int64_t lparam, const qv_mfc_str& text);
    void register_target(const std::shared_ptr<class qv_mt_protocol>& msg, long connection);
    void register_source(const std::shared_ptr<class qv_mt_protocol>& msg, long connection);
    // Whether a registration on this connection may go on: always on the copy port; on the remote port only from
    // an address listed for the token.
    bool remote_admitted(long connection, const qv_mfc_str& token);
    // At the opening of an EA connection on the remote port: a peer that no token's list names is refused and
    // closed, its texts dropped.
    void refuse_unlisted_peer(int64_t id, const std::string& peer);
    net::endpoint_handlers copy_handlers();
    net::endpoint_handlers remote_handlers();

    std::shared_ptr<config_handler> config_;
    std::atomic<bool> stop_{true};
    std::unique_ptr<std::thread> thread_;
    net::endpoint local_;
    net::endpoint remote_;
    std::atomic<int> remote_state_{0};
    std::atomic<int> copy_port_{0};

    std::mutex connections_lock_;
    std::set<int64_t> ea_connections_;
    std::set<int64_t> remote_eas_;
    std::set<int64_t> signal_connections_;
    std::set<int64_t> feed_connections_;
    std::map<int64_t, queued> queued_;
    size_t max_texts_ = default_max_texts;
    size_t max_bytes_ = default_max_bytes;

    std::shared_ptr<qv_socket_msg_handler> queue_;
};
