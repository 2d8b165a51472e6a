// The server thread of one endpoint: its event loop, the TLS context, the listening sockets and the accept loop.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <list>

#include "service/net/endpoint_impl.h"
#include "service/net/loop_side.h"
#include "service/net/serve.h"

namespace net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Descriptors of the server are never handed to programs the copier starts: a child that kept the listening
// socket would hold the port after the copier has ended.
void no_inherit(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::unique_ptr<asio::ssl::context> tls_context(const endpoint_config& c) {
    try {
        auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        SSL_CTX* n = ctx->native_handle();
        if (SSL_CTX_set_min_proto_version(n, TLS1_2_VERSION) != 1) return nullptr;
        // OpenSSL's buffers are released while a connection is idle.
        SSL_CTX_set_mode(n, SSL_MODE_RELEASE_BUFFERS);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
        error_code ec;
        ctx->use_certificate_chain_file(c.cert_file, ec);
        if (!ec) ctx->use_private_key_file(c.key_file, asio::ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(n) != 1) {
            ERR_clear_error();
            return nullptr;
        }
        return ctx;
    } catch (const std::exception&) {
        ERR_clear_error();
        return nullptr;
    }
}

// The addresses to try for one port, in order: every interface (IPv6 taking IPv4 too, else IPv4 alone), a
// literal address, or what the name resolves to.
std::vector<tcp::endpoint> listen_addresses(asio::io_context& ioc, const std::string& bind, uint16_t port) {
    if (bind.empty()) return {tcp::endpoint(tcp::v6(), port), tcp::endpoint(tcp::v4(), port)};
    error_code ec;
    const asio::ip::address a = asio::ip::make_address(bind, ec);
    if (!ec) return {tcp::endpoint(a, port)};
    std::vector<tcp::endpoint> out;
    tcp::resolver r(ioc);
    for (const auto& e : r.resolve(bind, std::to_string(port), tcp::resolver::passive, ec)) out.push_back(e.endpoint());
    return out;
}

// An exclusive listen: the address may be reused after an earlier close, the port is never shared.
bool listen_on(tcp::acceptor& a, asio::io_context& ioc, const std::string& bind, int32_t port) {
    if (port < 0 || port > 65535) return false;
    for (const tcp::endpoint& e : listen_addresses(ioc, bind, static_cast<uint16_t>(port))) {
        error_code ec;
        a.open(e.protocol(), ec);
        if (ec) continue;
        no_inherit(a.native_handle());
        if (bind.empty() && e.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(false), ec);
        a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) a.bind(e, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) return true;
        a.close(ec);
    }
    return false;
}

struct listener {
    explicit listener(asio::io_context& ioc) : acceptor(ioc), retry(ioc) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;  // after an accept that failed (descriptors used up), the next try
    bool failing = false;
};

class server {
public:
    server(endpoint::impl& ep, asio::io_context& ioc, loop_side& loop, asio::ssl::context* tls)
        : ep_(ep), ioc_(ioc), loop_(loop), tls_(tls) {}

    // Every port listens, or none does.
    bool listen() {
        std::vector<int32_t*> ports{&ep_.config.port};
        for (int32_t& p : ep_.config.extra_ports) ports.push_back(&p);
        for (int32_t* port : ports) {
            listener& l = listeners_.emplace_back(ioc_);
            if (!listen_on(l.acceptor, ioc_, ep_.config.bind, *port)) {
                close();
                return false;
            }
            // Port 0 asked the system for a free port; the settings now name the one that listens.
            error_code ec;
            *port = l.acceptor.local_endpoint(ec).port();
        }
        for (listener& l : listeners_) accept_next(l);
        return true;
    }

    void close() {
        for (listener& l : listeners_) {
            error_code ec;
            l.acceptor.close(ec);
            l.retry.cancel();
        }
    }

private:
    void accept_next(listener& l) {
        l.acceptor.async_accept([this, &l](const error_code& ec, tcp::socket s) {
            if (!l.acceptor.is_open()) return;
            if (ec) {
                if (!l.failing)
                    log_line(2, ep_.config.name + ": a connection could not be accepted: " + ec.message() +
                                    "; trying again");
                l.failing = true;
                l.retry.expires_after(std::chrono::milliseconds(100));
                l.retry.async_wait([this, &l](const error_code& e) {
                    if (!e && l.acceptor.is_open()) accept_next(l);
                });
                return;
            }
            l.failing = false;
            no_inherit(s.native_handle());
            error_code ignored;
            s.set_option(tcp::no_delay(true), ignored);
            serve(loop_, std::move(s), tls_);
            accept_next(l);
        });
    }

    endpoint::impl& ep_;
    asio::io_context& ioc_;
    loop_side& loop_;
    asio::ssl::context* tls_;
    std::list<listener> listeners_;
};

// Runs the loop until it has nothing left. An exception that escaped a handler is logged and the loop goes on, so
// the endpoint is never reported running with a loop that has ended.
void run_loop(endpoint::impl& ep, asio::io_context& ioc) {
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception& e) {
            log_line(2, ep.config.name + ": the server loop caught: " + e.what());
        } catch (...) {
            log_line(2, ep.config.name + ": the server loop caught an unknown exception");
        }
    }
}

// The loop is reachable from other threads while this lives; running never outlasts the loop.
class published {
public:
    published(endpoint::impl& ep, asio::io_context& ioc, loop_side& loop) : ep_(ep) {
        std::unique_lock<std::shared_mutex> w(ep_.state_lock);
        ep_.event_loop = &ioc;
        ep_.loop = &loop;
        ep_.running = true;
    }
    ~published() {
        std::unique_lock<std::shared_mutex> w(ep_.state_lock);
        ep_.running = false;
        ep_.event_loop = nullptr;
        ep_.loop = nullptr;
    }
    published(const published&) = delete;
    published& operator=(const published&) = delete;

private:
    endpoint::impl& ep_;
};

}  // namespace

void endpoint::impl::post_locked(std::function<void()> task) { asio::post(*event_loop, std::move(task)); }

void run_server(endpoint::impl* ep, std::promise<std::string> handshake) {
    bool answered = false;
    try {
        // Declared in this order so that connections still held by the loop at the end go before the book-keeping
        // and the TLS context they use, and the loop is withdrawn from other threads before it goes.
        std::unique_ptr<asio::ssl::context> tls;
        if (ep->config.tls) {
            tls = tls_context(ep->config);
            if (!tls) {
                handshake.set_value("the TLS certificate or key could not be loaded (" + ep->config.cert_file + ")");
                return;
            }
        }
        loop_side loop(*ep);
        asio::io_context ioc(1);
        server srv(*ep, ioc, loop, tls.get());
        if (!srv.listen()) {
            handshake.set_value("port " + std::to_string(ep->config.port) + " could not be opened on " +
                                ep->config.bind + " (in use by another program?)");
            return;
        }
        loop.close_listeners = [&srv] { srv.close(); };
        published open(*ep, ioc, loop);
        answered = true;
        handshake.set_value(std::string());
        run_loop(*ep, ioc);
    } catch (const std::exception& e) {
        if (!answered) handshake.set_value(std::string("the server thread failed: ") + e.what());
    }
}

}  // namespace net
