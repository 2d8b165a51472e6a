/*
 * Runs an asynchronous TLS WebSocket behind blocking calls. Each call starts an operation whose
 * handler sets a flag, then turns the private event loop in short slices until that flag, a
 * deadline or a stop request ends the wait. No thread runs the loop between calls, so pings, idle
 * checks and pending reads advance only while a call is waiting. open must succeed before send or
 * receive do anything; a failure in either tears the stream down through drop, and open can then
 * be called again.
 */
#include "src/routing/signal_feed/receiver/ws_conn.h"

#include "src/config/i18n.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "src/config/tls_identity.h"

namespace routing::signal_input {

// Marked for translation but stored untranslated; whoever shows the error looks it up.
const char* const k_identity_mismatch =
    i18n::mark("the sender's identity does not match the access key (another server, or the key is outdated)");

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using clock = std::chrono::steady_clock;

// Shared by all connections and read when a connection is about to upgrade, so a change affects
// later connections and not those already up. The default is 120 s.
std::atomic<int64_t> g_idle_ms{120000};

// The host as the resolver and the TLS name want it: without the brackets a key may carry around an IPv6 address.
std::string bare_host(const std::string& host) {
    // "[::1]" becomes "::1"; a host without both brackets is returned unchanged.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool is_address(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

// State that outlives a single call. Members are destroyed in reverse order, so the stream goes
// before the buffer's predecessors it depends on: the TLS context and the loop.
struct ws_conn::impl {
    asio::io_context ioc;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    std::unique_ptr<websocket::stream<asio::ssl::stream<tcp::socket>>> ws;
    beast::flat_buffer buf;
    std::string pin;
    // The verify callback can answer just yes or no; this flag tells open that the pin was the
    // reason for a failed handshake.
    bool pin_mismatch = false;
    bool up = false;
    // True while a read started by receive has not been collected yet. A WebSocket stream allows
    // one read at a time, so receive must not start another meanwhile.
    bool reading = false;
    // A member and not a local of receive, because the read may finish long after the call that
    // started it has returned.
    bool read_done = false;
    error_code read_ec;

    tcp::socket& socket() { return beast::get_lowest_layer(*ws); }

    // Runs the loop one handler at a time until `done`, the deadline or a set stop flag.
    bool run_until(const bool& done, clock::time_point deadline, const std::atomic<bool>* stop) {
        // `done` is a reference to a flag that handlers change inside run_one_for. Waiting at most
        // 50 ms per turn bounds how late a stop flag or the deadline is noticed while the loop is
        // idle.
        while (!done) {
            if (stop && stop->load()) return false;
            const auto left = deadline - clock::now();
            if (left <= clock::duration::zero()) return false;
            // A loop that ran out of work stays stopped and would return at once, so it is
            // restarted before it is used again.
            if (ioc.stopped()) ioc.restart();
            ioc.run_one_for(std::min<clock::duration>(left, std::chrono::milliseconds(50)));
        }
        return true;
    }

    // Closes the socket and lets every pending operation finish with its abort. The stream goes before the loop
    // is run out: its idle timer would otherwise keep the loop busy until it fires.
    void drop() {
        if (!ws) return;
        error_code ec;
        socket().close(ec);
        // A stopped loop would run nothing in poll, and the aborted handlers would stay queued.
        // Handlers of open and send refer to locals of those methods, so both call drop on failure
        // before they return.
        ioc.restart();
        ioc.poll();
        ws.reset();
        ioc.restart();
        ioc.run();
        buf.consume(buf.size());
        up = false;
        reading = false;
    }

    // Only the leaf decides: its public key against the pin. Chain and name errors of the self-signed certificate
    // are what the pin overrides; nothing else does.
    bool verify(bool, asio::ssl::verify_context& vc) {
        X509_STORE_CTX* store = vc.native_handle();
        // OpenSSL gives the leaf depth 0. Certificates above it are passed so that the check goes
        // on to the leaf, which decides.
        if (X509_STORE_CTX_get_error_depth(store) > 0) return true;
        X509* cert = X509_STORE_CTX_get_current_cert(store);
        // An empty pin matches nothing, so a key without one cannot connect.
        const bool ok = cert && !pin.empty() && tls_identity::public_key_pin_of(cert) == pin;
        if (!ok) pin_mismatch = true;
        return ok;
    }
};

ws_conn::ws_conn() : p_(std::make_unique<impl>()) {}

ws_conn::~ws_conn() { close(); }

std::string ws_conn::url_of(const access_key::key& key) {
    const bool wrap = key.host.find(':') != std::string::npos && key.host.front() != '[';
    return "wss://" + (wrap ? "[" + key.host + "]" : key.host) + ":" + std::to_string(key.port) + "/copier";
}

void ws_conn::set_idle_limit(std::chrono::milliseconds limit) { g_idle_ms.store(limit.count()); }

bool ws_conn::open(const access_key::key& key, int timeout_ms, std::string& error, const std::atomic<bool>* stop) {
    // Ends an earlier connection first, before the deadline is computed, so its closing does not
    // use up the new connection's time.
    close();
    impl& p = *p_;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string host = bare_host(key.host);
    // The pin has to be in place before the handshake, because verify compares against it from
    // inside.
    p.pin = key.pin;
    p.pin_mismatch = false;
    // Each attempt gets a new stream, since a TLS stream cannot be used for a second handshake.
    p.ws = std::make_unique<websocket::stream<asio::ssl::stream<tcp::socket>>>(p.ioc, p.tls);
    p.ws->next_layer().set_verify_mode(asio::ssl::verify_peer);
    p.ws->next_layer().set_verify_callback(
        [&p](bool preverified, asio::ssl::verify_context& vc) { return p.verify(preverified, vc); });
    // SNI names a host, never an address.
    if (!is_address(host)) SSL_set_tlsext_host_name(p.ws->next_layer().native_handle(), host.c_str());

    error_code ec = asio::error::timed_out;
    bool done = false;
    tcp::resolver resolver(p.ioc);
    const std::string host_field =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(key.port);
    // Each step starts the next from its own handler, and any error sets `done`. That way one wait
    // covers resolving, connecting, TLS and upgrade under a single deadline.
    resolver.async_resolve(host, std::to_string(key.port), [&](const error_code& e, tcp::resolver::results_type r) {
        if (e) {
            ec = e;
            done = true;
            return;
        }
        asio::async_connect(p.socket(), r, [&](const error_code& e2, const tcp::endpoint&) {
            if (e2) {
                ec = e2;
                done = true;
                return;
            }
            error_code ignored;
            p.socket().set_option(tcp::no_delay(true), ignored);
            p.ws->next_layer().async_handshake(asio::ssl::stream_base::client, [&](const error_code& e3) {
                if (e3) {
                    ec = e3;
                    done = true;
                    return;
                }
                websocket::stream_base::timeout opt;
                opt.handshake_timeout = std::chrono::milliseconds(timeout_ms);
                opt.idle_timeout = std::chrono::milliseconds(g_idle_ms.load());
                opt.keep_alive_pings = true;
                p.ws->set_option(opt);
                // A message above this size makes the read fail, which receive reports as 2.
                p.ws->read_message_max(max_message);
                p.ws->binary(true);
                p.ws->async_handshake(host_field, "/copier", [&](const error_code& e4) {
                    ec = e4;
                    done = true;
                });
            });
        });
    });
    if (!p.run_until(done, deadline, stop)) {
        resolver.cancel();
        p.drop();
        // Set after drop, because the handlers aborted in there write their own error into `ec`.
        ec = (stop && stop->load()) ? error_code(asio::error::operation_aborted) : error_code(asio::error::timed_out);
    } else if (!ec) {
        p.up = true;
        return true;
    }
    // A failed pin check reaches this point as a general TLS error, so the flag is asked first to
    // give the real reason.
    error = p.pin_mismatch ? k_identity_mismatch : ec.message();
    p.drop();
    return false;
}

bool ws_conn::send(const std::string& bytes) {
    impl& p = *p_;
    if (!p.up) return false;
    bool done = false;
    error_code ec = asio::error::timed_out;
    // The buffer points into `bytes` without copying, which works because this call waits for the
    // write or aborts it before returning. A read left pending by receive may also finish during
    // this wait; its result is kept for the next receive.
    p.ws->async_write(asio::buffer(bytes), [&](const error_code& e, std::size_t) {
        ec = e;
        done = true;
    });
    // A sender that takes nothing for this long is gone; the link connects again.
    if (!p.run_until(done, clock::now() + std::chrono::seconds(10), nullptr) || ec) {
        p.drop();
        return false;
    }
    return true;
}

int ws_conn::receive(std::string& message, int timeout_ms) {
    impl& p = *p_;
    message.clear();
    if (!p.up) return 2;
    // A read not finished in time stays pending for the next call, so nothing is lost between two slices.
    if (!p.reading) {
        p.reading = true;
        // Reset only when a new read starts. If a pending read finished meanwhile, the flag is
        // still true and the wait below returns at once.
        p.read_done = false;
        p.ws->async_read(p.buf, [&p](const error_code& e, std::size_t) {
            p.read_ec = e;
            p.read_done = true;
        });
    }
    // With slices of 100 ms and a message after 250 ms, two calls return 1 and the third returns
    // 0, all served by the same read.
    if (!p.run_until(p.read_done, clock::now() + std::chrono::milliseconds(timeout_ms), nullptr)) return 1;
    p.reading = false;
    if (p.read_ec) {
        p.drop();
        return 2;
    }
    message = beast::buffers_to_string(p.buf.data());
    // The buffer is emptied after the copy; otherwise the next message would be appended to this
    // one.
    p.buf.consume(p.buf.size());
    return 0;
}

void ws_conn::close() {
    impl& p = *p_;
    // Nothing to do before the first open or after a drop, so open and the destructor can call
    // this in any state.
    if (!p.ws) return;
    if (p.up) {
        bool done = false;
        p.ws->async_close(websocket::close_code::normal, [&](const error_code&) { done = true; });
        p.run_until(done, clock::now() + std::chrono::seconds(2), nullptr);
    }
    p.drop();
}

}  // namespace routing::signal_input
