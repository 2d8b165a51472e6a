// The bridge server's ports, connection sets, queue, message thread and sends.
#include "src/bridgeservercomm/mt_comm_server.h"
#include "src/routing/mt_targets/mt_target.h"

#include <chrono>
#include <vector>

#include "liball/std/log_qv.h"
#include "src/bridgeservercomm/socket_msg_queue.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/config/qvpaths.h"
#include "src/config/tls_identity.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/signal_api/api_server.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/routing/mt_targets/remote_ea.h"
#include "src/routing/port_status.h"

namespace {

// Status slots handed to routing::port_status::set. startSocket writes both when the copy port is
// switched off, and startRemote resets slot 2 to off before it decides anything.
constexpr int which_copy_port = 0;
constexpr int which_remote_port = 2;

// Falls back to def when there is no handler or no local configuration behind it. The default
// passes through int on its way to get_int, so it has to fit in one.
int64_t setting(const std::shared_ptr<config_handler>& config, const char* path, int64_t def) {
    return config && config->local() ? config->local()->get_int(path, static_cast<int>(def)) : def;
}

std::string text_setting(const std::shared_ptr<config_handler>& config, const char* path, const char* def) {
    return config && config->local() ? config->local()->get_str(path, def).str() : std::string(def);
}

// What a connection's end means past the bridge: the target terminal's session ends and the source bound to it lets
// it go (its dispatch thread stops, it no longer counts as running).
void connection_ended(int64_t id) {
    // The target side is told first and needs no registry. The source side is skipped when the
    // global state or the registry is gone, or when no source is bound to this connection. It runs
    // from handle_record for a close and from stopSocket for what the message thread left over.
    routing::mt_target_bridge_closed(id);
    auto state = global_state_link::get();
    auto registry = state ? std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry()) : nullptr;
    if (!registry) return;
    if (auto source = registry->socket2mti(static_cast<long>(id), true))
        registry->unregisterInstance(source, static_cast<long>(id), true);
}

}  // namespace

mt_comm_server::mt_comm_server(std::shared_ptr<qv_log>, std::shared_ptr<config_handler> config)
    : qv_mutex("mt_comm_server"), config_(std::move(config)), queue_(std::make_shared<qv_socket_msg_handler>()) {}

mt_comm_server::~mt_comm_server() {
    // The message thread and the endpoint handlers use this object, so both are stopped before the
    // queue and the other members go.
    stopSocket();
    queue_.reset();
}

bool mt_comm_server::init() {
    zorbex_log::printa(core::main_log(), 4, "init", true, "comm service initialisation");
    const bool ok = startSocket();
    if (!ok) zorbex_log::printa(core::main_log(), 1, "init", true, "comm service initialisation failed");
    return ok;
}

bool mt_comm_server::deinit() {
    stopSocket();
    return true;
}

// Browsers add an Origin header to the WebSocket handshake. Without this test a web page opened on
// this machine could connect to the copy port, although that port listens on 127.0.0.1.
bool mt_comm_server::not_from_a_browser(const net::http_request& request) {
    return request.headers.find("origin") == request.headers.end();
}

void mt_comm_server::set_queue_limits(size_t max_texts, size_t max_bytes) {
    // ea_message reads both limits under the same lock when it decides whether a text still fits.
    std::lock_guard<std::mutex> hold(connections_lock_);
    max_texts_ = max_texts;
    max_bytes_ = max_bytes;
}

int mt_comm_server::remote_port() const { return remote_state_.load() == 1 ? remote_.config().port : 0; }

// --- ports ---

net::endpoint_handlers mt_comm_server::copy_handlers() {
    // The handlers capture this and run on the endpoint's loop thread. They touch the connection
    // sets and post records; handling an EA text is left to the message thread.
    net::endpoint_handlers h;
    h.on_upgrade = [](const net::http_request& request, std::string&) { return not_from_a_browser(request); };
    h.on_open = [this](const net::conn_info& info) { ea_opened(info.id, false); };
    h.on_message = [this](int64_t id, std::string&& text) { ea_message(id, std::move(text)); };
    h.on_close = [this](int64_t id) { ea_closed(id); };
    return h;
}

net::endpoint_handlers mt_comm_server::remote_handlers() {
    net::endpoint_handlers h;
    h.on_upgrade = [](const net::http_request& request, std::string&) {
        // The browser test comes before the path test, so it covers the Signal API and the feed
        // receivers as well as the EAs.
        if (!not_from_a_browser(request)) return false;
        // The Signal API takes "/signal" connections only while its own port runs.
        if (request.path == "/signal") return routing::api_server_running();
        return true;
    };
    // The path is known here but not in on_message or on_close, which get an id alone. The id is
    // therefore filed in a set at opening, and an id found in neither the signal nor the feed set
    // counts as an EA.
    h.on_open = [this](const net::conn_info& info) {
        if (info.path == "/copier") {
            {
                // The inner block releases the lock before the call into the feed. The id is filed
                // before that call, so the connection is already known as a feed receiver if the
                // call leads back into this server.
                std::lock_guard<std::mutex> hold(connections_lock_);
                feed_connections_.insert(info.id);
            }
            routing::signal_output::conn_opened(info.id, info.peer);
            return;
        }
        if (info.path == "/signal") {
            {
                std::lock_guard<std::mutex> hold(connections_lock_);
                signal_connections_.insert(info.id);
            }
            routing::api_conn_opened(info.id, info.peer);
            return;
        }
        // The order matters: ea_opened queues the opened record and marks the connection as
        // remote, and only then may the peer check cut and close it. The close that follows thus
        // has a matching opened record ahead of it.
        ea_opened(info.id, true);
        refuse_unlisted_peer(info.id, info.peer);
    };
    h.on_message = [this](int64_t id, std::string&& text) {
        bool feed = false, signal = false;
        {
            std::lock_guard<std::mutex> hold(connections_lock_);
            feed = feed_connections_.count(id) > 0;
            signal = signal_connections_.count(id) > 0;
        }
        if (signal) routing::api_conn_message(id, std::move(text));
        else if (feed) routing::signal_output::conn_message(id, std::move(text));
        else ea_message(id, std::move(text));
    };
    h.on_close = [this](int64_t id) {
        bool feed = false, signal = false;
        {
            std::lock_guard<std::mutex> hold(connections_lock_);
            // erase returns how many ids it removed, so a single locked step both finds the kind
            // of connection and forgets it.
            feed = feed_connections_.erase(id) > 0;
            signal = signal_connections_.erase(id) > 0;
        }
        if (signal) routing::api_conn_closed(id);
        else if (feed) routing::signal_output::conn_closed(id);
        else ea_closed(id);
    };
    h.on_http = [](net::http_request&& request, net::responder answer) {
        routing::api_http(std::move(request), std::move(answer));
    };
    return h;
}

bool mt_comm_server::startSocket() {
    qv_lock hold(*this);
    const int port = static_cast<int>(setting(config_, "/MTConnection/CommPort", 29496));
    // The switch covers both ports: this branch stops everything and returns before startRemote,
    // so the remote port stays closed even when its own setting is on.
    if (setting(config_, "/MTConnection/CommPortEnabled", 1) == 0) {
        stopSocket();
        copy_port_.store(port);
        zorbex_log::printa(core::main_log(), 3, "startSocket", true,
                           "MetaTrader copy port %d is switched OFF - not listening. No MetaTrader can connect.", port);
        routing::port_status::set(which_copy_port, routing::port_status::off, "");
        routing::port_status::set(which_remote_port, routing::port_status::off, "");
        core::notify(6, -1, 0);
        return false;
    }
    if (port < 1) return false;
    // Clears away an earlier run first, because the assignment to thread_ below must not replace a
    // thread that is still joinable. The nested call can take the server lock again because that
    // lock is recursive.
    stopSocket();
    // Must be cleared before the thread starts, since the loop in thread_socket_event tests it
    // first and would end at once. The thread in turn starts before the endpoints, so records are
    // worked from the first connection on.
    stop_.store(false);
    thread_ = std::make_unique<std::thread>([this] { thread_socket_event(); });
    copy_port_.store(port);

    net::endpoint_config c;
    c.name = "MetaTrader copy port";
    c.bind = "127.0.0.1";
    c.port = port;
    c.ws_routes = {{"/*", true, 16u * 1024u * 1024u}};
    c.http = false;
    c.max_body = 65536;
    c.max_backpressure = 16u * 1024u * 1024u;
    c.idle_timeout = 120;
    std::string error;
    const bool listening = local_.start(c, copy_handlers(), error);
    // Replaces the configured number with the one the endpoint reports once it listens.
    if (listening) copy_port_.store(local_.config().port);
    // Runs whether or not the copy port opened. A failed copy port makes the result false but
    // leaves the message thread running and the remote port usable.
    startRemote();
    if (listening) {
        routing::port_status::set(which_copy_port, routing::port_status::open, "");
        core::notify(6, 1, 0);
        zorbex_log::printa(core::main_log(), 5, "startSocket", true, "start socket ok");
    } else {
        routing::port_status::set(which_copy_port, routing::port_status::failed, error);
        core::notify(6, 0, 0);
        zorbex_log::printa(core::main_log(), 1, "startSocket", true,
                           "Failed to start MetaTrader - bridge communication at port %d: %s. Consider to change port "
                           "# in Menu / Setup / Com channel ports / <Autotrade com port>.Set this port also as value "
                           "for parameter <bridge port> when attaching expert advisor <Vantolux>  ",
                           port, error);
    }
    return listening;
}

// Does not stop a running remote_ itself: startSocket does so through stopSocket, and
// restart_remote stops the endpoint before calling here. State and status go to "off" first, so a
// return for a disabled port or one below 1 leaves them correct.
void mt_comm_server::startRemote() {
    qv_lock hold(*this);
    remote_state_.store(0);
    routing::port_status::set(which_remote_port, routing::port_status::off, "");
    const int port = static_cast<int>(setting(config_, "/MTConnection/RemotePort", 29497));
    if (setting(config_, "/MTConnection/RemotePortEnabled", 0) == 0 || port < 1) return;
    const std::string bind = text_setting(config_, "/MTConnection/RemoteBind", "0.0.0.0");
    const std::string folder = qvpaths::config_root("").str();
    // The certificate and key have to exist before their paths go into the endpoint configuration.
    // On failure the port stays closed with state -1; it is not opened without TLS.
    if (!tls_identity::ensure(folder)) {
        remote_state_.store(-1);
        routing::port_status::set(which_remote_port, routing::port_status::failed,
                                  i18n::fill(i18n::tr("the TLS certificate could not be created in #1"), &folder, 1));
        zorbex_log::printa(core::main_log(), 1, "startRemote", true,
                           "remote port %d stays CLOSED: the TLS certificate could not be created in %s", port, folder);
        return;
    }
    net::endpoint_config c;
    c.name = "Remote API port (TLS)";
    c.bind = bind;
    c.port = port;
    c.tls = true;
    c.cert_file = tls_identity::cert_path();
    c.key_file = tls_identity::key_path();
    c.ws_routes = {{"/mt", true, 16u * 1024u * 1024u}, {"/signal", false, 8192}, {"/copier", true, 65536}};
    c.http = true;
    c.max_body = 8192;
    c.max_backpressure = 16u * 1024u * 1024u;
    c.idle_timeout = 120;
    std::string error;
    if (remote_.start(c, remote_handlers(), error)) {
        remote_state_.store(1);
        // The feed gets the endpoint only after a successful start. stop_thread and restart_remote
        // take it away again before they stop the endpoint.
        routing::signal_output::set_endpoint(&remote_);
        routing::port_status::set(which_remote_port, routing::port_status::open, "");
        const int listening = remote_.config().port;
        zorbex_log::printa(core::main_log(), 2, "startRemote", true,
                           "remote port %d OPEN on %s with TLS - wss://<this machine>:%d/mt (EA), /signal (Signal "
                           "API). Certificate SHA-256 %s",
                           listening, bind, listening, tls_identity::fingerprint());
    } else {
        remote_state_.store(-1);
        routing::port_status::set(which_remote_port, routing::port_status::failed, error);
        zorbex_log::printa(core::main_log(), 1, "startRemote", true, "remote port %d could not be opened on %s: %s",
                           port, bind, error);
    }
}

void mt_comm_server::stop_thread() {
    // The publisher stops publishing through the remote port before it goes.
    routing::signal_output::set_endpoint(nullptr);
    stop_.store(true);
    // Wakes the thread out of its wait so that it sees stop_ without sitting out the timeout. The
    // flag has to be set before the signal, or the thread could wake, find it still false and wait
    // again.
    if (queue_) queue_->signal();
    if (thread_ && thread_->joinable()) thread_->join();
    // An empty thread_ is also what tells restart_remote that the server is stopped.
    thread_.reset();
}

bool mt_comm_server::stopSocket() {
    qv_lock hold(*this);
    // The thread is joined before the endpoints stop, so no text is being handled while the
    // connections go down. What the endpoints post meanwhile stays in the queue and is picked up
    // below.
    stop_thread();
    remote_.stop();
    local_.stop();
    remote_state_.store(0);
    // A set, because the same connection can turn up twice: once among the open EAs and once as a
    // close record in the queue. Each id is then ended a single time.
    std::set<int64_t> ended;
    {
        std::lock_guard<std::mutex> conn_hold(connections_lock_);
        // The ids are moved out under the connection lock and ended after it is released, since
        // connection_ended calls into the registry and the targets.
        ended.swap(ea_connections_);
        remote_eas_.clear();
        signal_connections_.clear();
        feed_connections_.clear();
        queued_.clear();
    }
    // The message thread is gone, so the closes the endpoints queued as they stopped (and any it had not reached)
    // are never handled there: each connection ends here, or its target and its source stayed held by a socket
    // that no longer exists. The rest of the queue is dropped.
    if (queue_)
        while (auto record = queue_->next())
            if (record->type == record_connection && record->wparam == connection_closed) ended.insert(record->lparam);
    for (int64_t id : ended) connection_ended(id);
    return true;
}

bool mt_comm_server::restart_socket() {
    qv_lock hold(*this);
    stopSocket();
    startSocket();
    return true;
}

int mt_comm_server::restart_remote() {
    qv_lock hold(*this);
    routing::signal_output::set_endpoint(nullptr);
    remote_.stop();
    {
        std::lock_guard<std::mutex> conn_hold(connections_lock_);
        // The EA set is left alone here. It also holds the EAs of the copy port, which stay
        // connected, and the message thread still runs to handle the closes of the remote ones.
        signal_connections_.clear();
        feed_connections_.clear();
    }
    remote_state_.store(0);
    routing::port_status::set(which_remote_port, routing::port_status::off, "");
    // With the server stopped there is no message thread to work the EA texts, so the port stays
    // closed and the result is 0.
    if (thread_) startRemote();
    return remote_state_.load();
}

// --- connections and sends ---

int mt_comm_server::clientsConnected() {
    // Counts the EAs of both ports. Signal API connections and feed receivers are kept in their
    // own sets and do not count.
    std::lock_guard<std::mutex> hold(connections_lock_);
    return static_cast<int>(ea_connections_.size());
}

// Polls until no EA is connected. A total below 2 means no time limit, and a step of 0 becomes 5
// ms. With a total of 12 and a step of 5 it sleeps twice (12, 7, 2), stops because 2 is less than
// 5, and returns the result of one last check.
bool mt_comm_server::wait_for_clients_closed(int total_ms, int step_ms) {
    const int step = step_ms == 0 ? 5 : step_ms;
    const bool unlimited = total_ms < 2;
    int left = total_ms;
    for (;;) {
        if (clientsConnected() == 0) return true;
        if (!unlimited && left < step) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        if (!unlimited) left -= step;
    }
    return clientsConnected() == 0;
}

int mt_comm_server::sendClientMessage(const std::string& text, long connection) {
    // A single connection gives 1 or -1. Connection 0 addresses all EAs and gives the number of
    // successful sends, so 3 connected EAs with one failed send return 2, and no EA at all returns
    // 0.
    if (connection != 0) return net::send(connection, text) ? 1 : -1;
    std::vector<int64_t> all;
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        // The ids are copied so that net::send runs without the connection lock. A connection may
        // close in between; its send then simply does not add to the count if it fails.
        all.assign(ea_connections_.begin(), ea_connections_.end());
    }
    int sent = 0;
    for (int64_t id : all)
        if (net::send(id, text)) ++sent;
    return sent;
}

int mt_comm_server::postClientMessage(const std::string& text, long connection) {
    return sendClientMessage(text, connection);
}

void mt_comm_server::close_client(long connection) {
    if (connection != 0) net::close(connection);
}

void mt_comm_server::post_event(uint32_t type, std::shared_ptr<qv_mfc_str> text, uint64_t wparam, int64_t lparam) {
    if (queue_) queue_->add_message(std::move(text), type, wparam, lparam);
}

void mt_comm_server::ea_opened(int64_t id, bool remote) {
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        ea_connections_.insert(id);
        // Marked before any text of the connection can be queued, because remote_admitted takes a
        // connection missing from this set for one on the copy port.
        if (remote) remote_eas_.insert(id);
    }
    post_event(record_connection, nullptr, connection_opened, id);
}

void mt_comm_server::refuse_unlisted_peer(int64_t id, const std::string& peer) {
    if (routing::remote_ea_listed_anywhere(config_ ? config_->local() : nullptr, peer)) return;
    // Its texts are dropped from here: each connection may hold thousands of texts waiting, and a peer no list
    // names must not make the copier hold any.
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        // Creates the counter entry if there is none yet. The entry stays until the close record
        // is handled, so texts arriving between the refusal and the actual close are dropped by
        // ea_message.
        queued_[id].cut = true;
    }
    reject_client(static_cast<long>(id), -2,
                  "MT connection REFUSED on the remote port: peer %s is listed for no ident token. List it in "
                  "config.json under /MTConnection/RemoteEA/<token> (addresses separated by \",\")",
                  peer.c_str());
}

void mt_comm_server::ea_message(int64_t id, std::string&& text) {
    const size_t size = text.size();
    bool cut_now = false;
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        queued& q = queued_[id];
        if (q.cut) return;
        // The new text is counted in before the comparison. With the default of 4096 texts, one
        // arriving while 4095 wait is accepted, and one arriving while 4096 wait cuts the
        // connection. The byte limit works the same way, so a single text larger than the limit
        // cuts it too.
        if (q.texts + 1 > max_texts_ || q.bytes + size > max_bytes_) {
            q.cut = true;
            // Set by the one text that crosses the bound. Later ones return at the cut test above,
            // which keeps it to one log line and one close. Texts queued before the cut are still
            // handled.
            cut_now = true;
        } else {
            ++q.texts;
            q.bytes += size;
        }
    }
    if (cut_now) {
        zorbex_log::printa(core::main_log(), 2, "ea_message", true,
                           "MT connection %lld sends faster than its messages are handled (more than %lld waiting) - "
                           "the connection is closed so that no message of its stream is lost unnoticed; the EA "
                           "reconnects and reports again",
                           static_cast<long long>(id), static_cast<long long>(max_texts_));
        net::close(id);
        return;
    }
    post_event(record_text, std::make_shared<qv_mfc_str>(std::move(text)), 0, id);
}

void mt_comm_server::ea_closed(int64_t id) {
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        // Only the set of open EAs is updated here. The remote mark and the counters stay until
        // the close record is worked: a registration still waiting in the queue would otherwise
        // pass remote_admitted as if it came from the copy port.
        ea_connections_.erase(id);
    }
    post_event(record_connection, nullptr, connection_closed, id);
}

// --- message thread ---

void mt_comm_server::thread_socket_event() {
    while (!stop_.load()) {
        queue_->wait(30);
        // Records still queued at this point are left to stopSocket, which ends their closed
        // connections and drops the rest. Once the inner loop below has begun, it empties the
        // queue before stop_ is looked at again.
        if (stop_.load()) return;
        if (queue_->size() == 0) continue;
        while (auto record = queue_->next()) handle_record(record->type, record->wparam, record->lparam, record->msg());
    }
}

void mt_comm_server::handle_record(uint32_t type, uint64_t wparam, int64_t lparam, const qv_mfc_str& text) {
    if (type == record_text) {
        {
            std::lock_guard<std::mutex> hold(connections_lock_);
            auto found = queued_.find(lparam);
            if (found != queued_.end()) {
                // The text leaves the count before it is handled, so the bound applies to waiting
                // texts and not to the one in work. Both counters stop at zero, as an unsigned
                // value would otherwise wrap to a huge number and cut the connection at its next
                // text.
                if (found->second.texts) --found->second.texts;
                found->second.bytes -= std::min(found->second.bytes, text.size());
            }
        }
        treatClientMessage(text, static_cast<long>(lparam));
        return;
    }
    if (type != record_connection || wparam > 2) return;
    core::notify(7, static_cast<long long>(wparam), lparam);
    if (wparam == connection_opened) return;
    {
        std::lock_guard<std::mutex> hold(connections_lock_);
        // The queue keeps arrival order, so the texts of this connection queued ahead of its close
        // have been handled by now and nothing needs the mark or the counters any more.
        remote_eas_.erase(lparam);
        queued_.erase(lparam);
    }
    connection_ended(lparam);
}
