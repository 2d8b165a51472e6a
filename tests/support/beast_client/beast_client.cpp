/*
 * Drives a WebSocket connection or a single HTTP request against a local endpoint, over TLS when
 * ca_file is set and over plain TCP otherwise. ws_client hides the stream type behind ws_base, and
 * connect builds the matching ws_impl, which must happen before messages can pass. The upgrade,
 * reads and the close are started asynchronously and driven by run_until, which closes the socket
 * when time runs out, so a timed-out connection is finished. http_call opens its own connection
 * and hands it to exchange, which writes, reads and returns the answer or an error text.
 */
#include "tests/support/beast_client/beast_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <limits>

namespace nettest {

// The client's connection, plain or TLS; outside the anonymous namespace because ws_client::impl holds one.
struct ws_base {
    virtual ~ws_base() = default;
    virtual bool connect(int port, const client_options& o, ws_client& c, std::string& error) = 0;
    virtual bool send(const std::string& m, bool binary) = 0;
    virtual ws_message read(std::chrono::milliseconds within) = 0;
    virtual void close() = 0;
};

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using tls_socket = asio::ssl::stream<tcp::socket>;

// Only the given file is loaded and no system store, so nothing else is trusted. An unreadable
// file throws here instead of giving an error text.
std::unique_ptr<asio::ssl::context> trusting(const client_options& o) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    ctx->load_verify_file(o.ca_file);
    ctx->set_verify_mode(asio::ssl::verify_peer);
    ctx->set_verify_callback(asio::ssl::host_name_verification(o.host));
    return ctx;
}

// Runs the loop until done or the time is up; then closes the socket so that every operation ends.
template <class Socket>
bool run_until(asio::io_context& ioc, Socket& s, const bool& done, std::chrono::milliseconds within) {
    // A loop that has run out of work stays stopped, and without the restart run_for would return
    // at once.
    ioc.restart();
    ioc.run_for(within);
    if (done) return true;
    error_code ec;
    // Closing the socket ends the pending operation, and the second run lets its handler finish
    // now. The handler writes to locals of the caller by reference, so it must not be left for a
    // later run.
    s.close(ec);
    ioc.restart();
    ioc.run();
    return false;
}

template <class Stream>
struct ws_impl final : ws_base {
    // Members are destroyed in reverse order, so the stream goes before the TLS context and the
    // loop it was built on. Keep this order.
    asio::io_context ioc;
    std::unique_ptr<asio::ssl::context> tls;
    std::unique_ptr<websocket::stream<Stream>> ws;
    beast::flat_buffer buf;

    tcp::socket& socket() { return beast::get_lowest_layer(*ws); }

    bool connect(int port, const client_options& o, ws_client& c, std::string& error) override {
        if constexpr (std::is_same_v<Stream, tls_socket>) {
            tls = trusting(o);
            ws = std::make_unique<websocket::stream<Stream>>(ioc, *tls);
        } else {
            ws = std::make_unique<websocket::stream<Stream>>(ioc);
        }
        error_code ec;
        // The host must be a numeric address, since make_address throws on a name.
        socket().connect(tcp::endpoint(asio::ip::make_address(o.host), static_cast<uint16_t>(port)), ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        if constexpr (std::is_same_v<Stream, tls_socket>) {
            // TLS has to be up first, because the upgrade request travels inside it.
            ws->next_layer().handshake(asio::ssl::stream_base::client, ec);
            if (ec) {
                error = "TLS: " + ec.message();
                return false;
            }
        }
        // The headers are copied into the decorator, which the stream keeps. A header with the
        // name of an existing field replaces it.
        ws->set_option(websocket::stream_base::decorator([h = o.headers](websocket::request_type& r) {
            for (const auto& [name, value] : h) r.set(name, value);
        }));
        websocket::response_type res;
        bool done = false;
        ws->async_handshake(res, o.host, o.path, [&](const error_code& e) {
            ec = e;
            done = true;
        });
        // The handler has by now reported an aborted operation; this replaces it with the time-out
        // that callers can recognise.
        if (!run_until(ioc, socket(), done, 20s)) ec = asio::error::timed_out;
        if (ec) {
            error = ec.message();
            c.refused_status = static_cast<int>(res.result_int());
            c.refused_body = res.body();
            return false;
        }
        return true;
    }

    bool send(const std::string& m, bool binary) override {
        // The type stays set on the stream, so it is chosen anew before each message.
        ws->binary(binary);
        error_code ec;
        ws->write(asio::buffer(m), ec);
        return !ec;
    }

    ws_message read(std::chrono::milliseconds within) override {
        ws_message out;
        bool done = false;
        error_code ec;
        ws->async_read(buf, [&](const error_code& e, std::size_t) {
            ec = e;
            done = true;
        });
        if (!run_until(ioc, socket(), done, within)) ec = asio::error::timed_out;
        if (ec) {
            out.error = ec.message();
            return out;
        }
        out.ok = true;
        out.binary = ws->got_binary();
        out.data = beast::buffers_to_string(buf.data());
        // The buffer outlives the call, and unless emptied the next message would be appended to
        // this one.
        buf.consume(buf.size());
        return out;
    }

    void close() override {
        bool done = false;
        ws->async_close(websocket::close_code::normal, [&](const error_code&) { done = true; });
        run_until(ioc, socket(), done, 5s);
    }
};

// The exchange runs asynchronously under one time limit (the stream closes its socket when it is up).
template <class Stream>
http_answer exchange(asio::io_context& ioc, Stream& s, const std::string& method, const std::string& target,
                     const std::string& body, const client_options& o) {
    http_answer a;
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    // A method Beast does not know is sent under its own text.
    if (req.method() == http::verb::unknown) req.method_string(method);
    req.set(http::field::host, o.host);
    for (const auto& [name, value] : o.headers) req.set(name, value);
    req.body() = body;
    // Runs after the body is set because it works out the length. A POST without a body still
    // announces a length of 0.
    if (!body.empty() || method == "POST") req.prepare_payload();
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    // Beast's default limit would turn a large answer into an error.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // A HEAD answer may announce a length but carries no body, and without this the parser would
    // wait for one.
    if (method == "HEAD") parser.skip(true);
    error_code ec;
    // One limit covers both the write and the read, replacing the one set for connecting.
    beast::get_lowest_layer(s).expires_after(o.answer_within);
    http::async_write(s, req, [&](const error_code& e, std::size_t) {
        ec = e;
        if (!ec) http::async_read(s, buf, parser, [&](const error_code& e2, std::size_t) { ec = e2; });
    });
    ioc.run();
    if (ec) {
        a.error = ec.message();
        return a;
    }
    const auto& res = parser.get();
    a.status = static_cast<int>(res.result_int());
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // When a field is repeated, the last value wins.
        a.fields[name] = std::string(f.value());
    }
    a.body = res.body();
    return a;
}

}  // namespace

struct ws_client::impl {
    std::unique_ptr<ws_base> ws;
};

ws_client::ws_client() : p_(std::make_unique<impl>()) {}
// Defined here because unique_ptr needs the complete impl to delete it.
ws_client::~ws_client() = default;

bool ws_client::connect(int port, const client_options& o, std::string* error) {
    // A second connect replaces the old connection.
    if (o.ca_file.empty()) p_->ws = std::make_unique<ws_impl<tcp::socket>>();
    else p_->ws = std::make_unique<ws_impl<tls_socket>>();
    std::string e;
    const bool ok = p_->ws->connect(port, o, *this, e);
    if (error) *error = e;
    return ok;
}

bool ws_client::send(const std::string& message, bool binary) { return p_->ws && p_->ws->send(message, binary); }

ws_message ws_client::read(std::chrono::milliseconds within) {
    if (!p_->ws) return {};
    return p_->ws->read(within);
}

bool ws_client::closed_within(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        // All reads share one deadline: a message after 300 ms of 1000 leaves 700 for the next.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const ws_message m = read(left);
        // Only the text of an error is kept, so a time-out is told from a real end by the message
        // that read sets for it.
        if (!m.ok) return m.error != asio::error::make_error_code(asio::error::timed_out).message();
    }
}

void ws_client::close() {
    if (p_->ws) p_->ws->close();
}

http_answer http_call(int port, const std::string& method, const std::string& target, const std::string& body,
                      const client_options& o) {
    asio::io_context ioc;
    const tcp::endpoint to(asio::ip::make_address(o.host), static_cast<uint16_t>(port));
    error_code ec;
    if (o.ca_file.empty()) {
        beast::tcp_stream s(ioc);
        s.expires_after(5s);
        s.connect(to, ec);
        if (ec) return http_answer{0, {}, {}, ec.message()};
        return exchange(ioc, s, method, target, body, o);
    }
    auto ctx = trusting(o);
    beast::ssl_stream<beast::tcp_stream> s(ioc, *ctx);
    beast::get_lowest_layer(s).expires_after(5s);
    beast::get_lowest_layer(s).connect(to, ec);
    if (!ec) s.handshake(asio::ssl::stream_base::client, ec);
    // The prefix also stands before a failed TCP connect, not just a failed handshake.
    if (ec) return http_answer{0, {}, {}, "TLS: " + ec.message()};
    return exchange(ioc, s, method, target, body, o);
}

}  // namespace nettest
