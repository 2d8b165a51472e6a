/*
 * Runs a WebSocket client, over TCP or TLS, on one io_context. Opening drives that context on the
 * caller's thread until the handshakes are done, then starts the first read and hands the context
 * to a thread of the link's own. From then on other threads reach the socket by posting to the
 * context, so the write queue needs no lock. The read loop notices the end of the link and reports
 * it through one finishing step, which also releases a caller waiting in close.
 */
#include "tests/support/sim_ea/ws_link.h"

#include <openssl/x509.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace sim_ea {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Upper-case hex without separators, the form both sides of a pin comparison are brought to.
std::string plain_hex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        // Other characters pass unchanged. The pin check in open counts 64 characters, and a pin
        // with a character that is no hex digit simply matches no digest.
        out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Gives an empty string when there is no certificate or hashing fails. That cannot equal a
// 64-character pin, so the TLS check refuses the connection.
std::string fingerprint_of(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1) return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

// Decides whether open sends SNI, a TLS extension that carries host names and not literal IP
// addresses.
bool is_numeric_host(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

bool address::parse(const std::string& url, address& out, std::string& error) {
    address a;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        a.tls = true;
        rest = url.substr(6);
    } else {
        error = "the address must start with ws:// or wss://";
        return false;
    }
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    a.path = slash == std::string::npos ? "/" : rest.substr(slash);
    // The last colon separates the port, since an IPv6 host has colons of its own.
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "the address needs a host and a port";
        return false;
    }
    a.host = authority.substr(0, colon);
    if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
        a.host = a.host.substr(1, a.host.size() - 2);
    const std::string port = authority.substr(colon + 1);
    unsigned long value = 0;
    try {
        size_t used = 0;
        value = std::stoul(port, &used);
        // stoul stops at the first character that is no digit: "80x" uses 2 of 3 characters and
        // becomes 0, which the range check refuses. Empty or overflowing text throws and ends at 0
        // too.
        if (used != port.size()) value = 0;
    } catch (...) {
        value = 0;
    }
    if (value == 0 || value > 65535) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    a.port = static_cast<uint16_t>(value);
    a.pin = out.pin;  // the pin is not part of the address text; the caller's stays
    out = a;
    return true;
}

std::string address::url() const {
    return std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + path;
}

struct ws_link::impl {
    using plain_ws = websocket::stream<beast::tcp_stream>;
    using secure_ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    struct pending_write {
        std::string payload;
        bool binary = true;
        // Receives true once the whole message is written, false when the write fails or the link
        // is no longer open. send waits on it; post ignores it.
        std::promise<bool> done;
    };

    text_handler on_text;
    close_handler on_close;

    // Declared before the resolver and the streams, which are built on it, so that it is destroyed
    // after them.
    asio::io_context ioc;
    // Keeps run() from returning when no operation is pending, so that later posts still find a
    // running thread. The destructor drops it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread runner;
    ssl::context tls{ssl::context::tls_client};
    tcp::resolver resolver{ioc};
    std::unique_ptr<plain_ws> plain;
    std::unique_ptr<secure_ws> secure;
    beast::flat_buffer buffer;

    // Touched on the socket thread only.
    std::deque<std::shared_ptr<pending_write>> writes;
    // Prevents a second async_close, for instance when close() follows a begin_close() made by a
    // text handler.
    bool close_sent = false;

    std::atomic<bool> is_open{false};
    std::mutex end_mtx;
    std::condition_variable end_cv;
    bool ended = false;

    // The two streams have different types, so f must be generic. One of them must exist already:
    // open creates it before the first call.
    template <typename F>
    void with_ws(F&& f) {
        if (secure) f(*secure);
        else f(*plain);
    }

    template <typename Ws>
    static std::string reason_of(beast::error_code ec, Ws& ws) {
        if (ec == websocket::error::closed)
            return "closed by the peer (code " + std::to_string(static_cast<int>(ws.reason().code)) + ")";
        return ec.message();
    }

    // Reached from the read loop and from a failed close. The ended flag lets the first call
    // through, so the handler runs once and gets the first reason. The handler runs outside the
    // lock, so it can call back into the link without blocking on end_mtx.
    void finish(const std::string& reason) {
        {
            std::lock_guard<std::mutex> hold(end_mtx);
            if (ended) return;
            ended = true;
            is_open = false;
        }
        if (on_close) {
            try {
                on_close(reason);
            } catch (...) {
            }
        }
        end_cv.notify_all();
    }

    void read_next() {
        with_ws([this](auto& ws) {
            ws.async_read(buffer, [this, &ws](beast::error_code ec, size_t) {
                if (ec) {
                    finish(reason_of(ec, ws));
                    return;
                }
                const std::string payload = beast::buffers_to_string(buffer.data());
                // Emptied before the next read, because async_read appends to the buffer and the
                // next payload would otherwise start with this one.
                buffer.consume(buffer.size());
                if (on_text) {
                    // An exception leaving the handler would pass through run() on the runner
                    // thread, where nothing catches it, and end the program.
                    try {
                        on_text(payload);
                    } catch (...) {
                    }
                }
                // This is a loop rather than deep recursion: the completion handler runs later
                // from the context. One read is outstanding at a time, so texts are handed over in
                // the order they arrive.
                read_next();
            });
        });
    }

    // Beast permits one async_write at a time. The message being written therefore stays at the
    // front of the deque until it completes; queue starts a write just when the deque was empty,
    // and the completion handler starts the next one.
    void write_next() {
        auto w = writes.front();
        with_ws([this, w](auto& ws) {
            ws.binary(w->binary);
            ws.async_write(asio::buffer(w->payload), [this, w](beast::error_code ec, size_t) {
                w->done.set_value(!ec);
                writes.pop_front();
                if (ec) {
                    // Callers blocked in send for messages behind the failed one are released now
                    // instead of waiting for their time-out.
                    for (auto& rest : writes) rest->done.set_value(false);
                    writes.clear();
                    return;
                }
                if (!writes.empty()) write_next();
            });
        });
    }

    void queue(std::shared_ptr<pending_write> w);

    bool wait_ended(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(end_mtx);
        return end_cv.wait_for(hold, timeout, [this] { return ended; });
    }
};

ws_link::ws_link(text_handler on_text, close_handler on_close) : impl_(std::make_unique<impl>()) {
    impl_->on_text = std::move(on_text);
    impl_->on_close = std::move(on_close);
}

ws_link::~ws_link() {
    // The order matters: a normal close while the thread still runs, then the work guard and the
    // context, then the join, because the handlers use impl until the thread has ended. The link
    // must not be destroyed on its own thread, which cannot join itself.
    close();
    impl_->work.reset();
    impl_->ioc.stop();
    if (impl_->runner.joinable()) impl_->runner.join();
}

bool ws_link::is_open() const { return impl_->is_open; }

bool ws_link::open(const address& where, std::chrono::milliseconds timeout, std::string& error) {
    impl& m = *impl_;
    // The stream stays set after a failed connection or handshake, so another try needs a new
    // object. A pin of the wrong length is refused before the stream is made and does not use up
    // the attempt.
    if (m.plain || m.secure) {
        error = "a link is opened once";
        return false;
    }
    if (where.tls) {
        const std::string pin = plain_hex(where.pin);
        if (pin.size() != 64) {
            error = "a TLS link needs the SHA-256 fingerprint of the copier's certificate (64 hex digits)";
            return false;
        }
        m.tls.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                          ssl::context::no_tlsv1_1);
        m.tls.set_verify_mode(ssl::verify_peer);
        // Only the server's own certificate is pinned; certificates above it in a chain decide nothing.
        m.tls.set_verify_callback([pin](bool, ssl::verify_context& ctx) {
            // The bool parameter, OpenSSL's own verdict, is ignored and the returned value takes
            // its place, so a self-signed certificate is accepted when its digest equals the pin.
            X509_STORE_CTX* store = ctx.native_handle();
            if (X509_STORE_CTX_get_error_depth(store) > 0) return true;
            return fingerprint_of(X509_STORE_CTX_get_current_cert(store)) == pin;
        });
        m.secure = std::make_unique<impl::secure_ws>(m.ioc, m.tls);
        if (!is_numeric_host(where.host))
            SSL_set_tlsext_host_name(m.secure->next_layer().native_handle(), where.host.c_str());
    } else {
        m.plain = std::make_unique<impl::plain_ws>(m.ioc);
    }

    bool done = false;
    std::string failure;
    auto fail = [&](beast::error_code ec, const char* stage) {
        failure = std::string(stage) + ": " + ec.message();
        done = true;
    };
    const std::string host_header = where.host + ":" + std::to_string(where.port);

    auto websocket_handshake = [&](auto& ws) {
        // The WebSocket stream has its own time limits. The TCP stream's deadline from the connect
        // step must be off, or it would later cut a working link.
        beast::get_lowest_layer(ws).expires_never();
        websocket::stream_base::timeout limits = websocket::stream_base::timeout::suggested(beast::role_type::client);
        limits.handshake_timeout = timeout;
        ws.set_option(limits);
        ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.set(http::field::user_agent, "vantolux-sim-ea"); }));
        // 64 MiB. A larger incoming message fails the read, which ends the link.
        ws.read_message_max(64u * 1024u * 1024u);
        ws.async_handshake(host_header, where.path, [&](beast::error_code ec) {
            if (ec) return fail(ec, "WebSocket handshake");
            done = true;
        });
    };

    m.resolver.async_resolve(
        where.host, std::to_string(where.port), [&](beast::error_code ec, tcp::resolver::results_type found) {
            if (ec) return fail(ec, "resolve");
            m.with_ws([&](auto& ws) {
                // This one deadline covers both the connect and the TLS handshake; the WebSocket
                // handshake then gets its own.
                beast::get_lowest_layer(ws).expires_after(timeout);
                beast::get_lowest_layer(ws).async_connect(found, [&](beast::error_code ec2, const tcp::endpoint&) {
                    if (ec2) return fail(ec2, "connect");
                    if (!m.secure) return websocket_handshake(*m.plain);
                    m.secure->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code ec3) {
                        if (ec3) return fail(ec3, "TLS handshake");
                        websocket_handshake(*m.secure);
                    });
                });
            });
        });
    // Every step above has a deadline, so this loop ends; the handlers refer to this frame.
    while (!done && m.ioc.run_one() > 0) {
    }
    // The context stops when it runs out of work, and run() on a stopped context returns at once,
    // so it is reset before the runner thread uses it.
    m.ioc.restart();
    if (!failure.empty() || !done) {
        error = failure.empty() ? "the link could not be opened" : failure;
        return false;
    }
    // Set before the thread starts: a first read that fails at once makes finish clear the flag,
    // and setting it afterwards would show a dead link as open.
    m.is_open = true;
    m.read_next();
    m.work.emplace(asio::make_work_guard(m.ioc));
    m.runner = std::thread([&m] { m.ioc.run(); });
    return true;
}

void ws_link::impl::queue(std::shared_ptr<pending_write> w) {
    asio::post(ioc, [this, w] {
        // Checked again on the socket thread, because the link may have ended between the caller's
        // check and this handler.
        if (!is_open) {
            w->done.set_value(false);
            return;
        }
        writes.push_back(w);
        if (writes.size() == 1) write_next();
    });
}

bool ws_link::send(const std::string& payload, bool binary) {
    if (!impl_->is_open) return false;
    auto w = std::make_shared<impl::pending_write>();
    w->payload = payload;
    w->binary = binary;
    auto written = w->done.get_future();
    impl_->queue(w);
    // After a time-out the message stays queued, held by the shared pointer, and may still go out.
    // False here therefore does not prove that the peer got nothing.
    if (written.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return false;
    return written.get();
}

void ws_link::post(const std::string& payload, bool binary) {
    if (!impl_->is_open) return;
    auto w = std::make_shared<impl::pending_write>();
    w->payload = payload;
    w->binary = binary;
    impl_->queue(w);
}

void ws_link::begin_close() {
    impl& m = *impl_;
    // Without a runner, open has not succeeded and there is no link to close.
    if (!m.runner.joinable()) return;
    asio::post(m.ioc, [&m] {
        if (!m.is_open || m.close_sent) return;
        m.close_sent = true;
        m.with_ws([&m](auto& ws) {
            ws.async_close(websocket::close_code::normal, [&m](beast::error_code ec) {
                // A successful close is not reported here: the pending read then ends with an
                // error and calls finish itself.
                if (ec) m.finish("closed: " + ec.message());
            });
        });
    });
}

// Waits up to 5 seconds for the close handshake and up to 5 more after dropping the socket. On the
// link's own thread the posted work could not run during the wait, so handlers use begin_close. A
// later call returns quickly, since ended stays true.
void ws_link::close() {
    impl& m = *impl_;
    if (!m.runner.joinable()) return;
    begin_close();
    if (m.wait_ended(std::chrono::seconds(5))) return;
    // The peer did not complete the close handshake: drop the socket.
    asio::post(m.ioc, [&m] { m.with_ws([](auto& ws) { beast::get_lowest_layer(ws).close(); }); });
    m.wait_ended(std::chrono::seconds(5));
}

}  // namespace sim_ea
