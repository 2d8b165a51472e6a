// One accepted socket from its first byte to its close: the TLS handshake, plain HTTP requests and their answers,
// and after an upgrade the WebSocket with its queue of outgoing messages. Runs on the endpoint's server thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>

#include "service/net/address_text.h"
#include "service/net/batching_stream.h"
#include "service/net/http_text.h"
#include "service/net/loop_side.h"
#include "service/net/registry.h"
#include "service/net/serve.h"

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Bytes that a peer may send ahead (pipelining) while its request waits for the answer; more cuts it.
constexpr std::size_t k_hold = 65536;
// A message buffer grown for one large message is given back after it.
constexpr std::size_t k_keep_capacity = 65536;

// Memory set aside for a body before its bytes arrive: a declared length is only a promise, so a peer that names a
// large one and sends little holds no more than this; a longer body grows as it comes.
constexpr std::size_t k_body_reserve_max = 65536;

// A request body kept up to a limit. Past it the kept bytes are let go and the rest is read and dropped, so the
// connection stays usable for the 413 answer and the requests after it; a large body never costs more than one
// chunk of memory.
struct capped_body {
    struct value_type {
        std::string data;
        std::uint64_t limit = 0;
        bool too_large = false;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& v) : v_(v) {}

        void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
            ec = {};
            if (length && *length <= v_.limit)
                v_.data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, k_body_reserve_max)));
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, error_code& ec) {
            ec = {};
            const std::size_t n = asio::buffer_size(buffers);
            if (v_.too_large) return n;
            if (v_.data.size() + n > v_.limit) {
                v_.too_large = true;
                std::string().swap(v_.data);
                return n;
            }
            for (const auto b : beast::buffers_range_ref(buffers))
                v_.data.append(static_cast<const char*>(b.data()), b.size());
            return n;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& v_;
    };
};

using request_message = http::request<capped_body>;

// The shared state of one pending request, kept alive by the responder after the request has gone.
struct http_state {
    bool aborted = false;   // the peer went away (or the endpoint stopped) before the answer
    bool answered = false;  // an answer has been written
};

// An answer on its way out: the head text and the response whose body is written after it in the same write.
struct outgoing {
    std::string head;
    http_response res;
    bool with_body = false;
};

struct frame {
    std::shared_ptr<const std::string> data;
    bool binary = false;
};

std::string_view sv(beast::string_view s) { return std::string_view(s.data(), s.size()); }

std::string peer_of(const tcp::socket& s) {
    error_code ec;
    const tcp::endpoint e = s.remote_endpoint(ec);
    if (ec) return {};
    const asio::ip::address a = e.address();
    return a.is_v4() ? peer_text(a.to_v4().to_bytes()) : peer_text(a.to_v6().to_bytes());
}

template <class Stream>
class connection final : public link {
    static constexpr bool tls = std::is_same_v<Stream, asio::ssl::stream<tcp::socket>>;

    enum class phase { handshake, reading, pending, writing, upgrading, open, closed };

public:
    template <class... Args>
    connection(loop_side& loop, std::string peer, tcp::socket socket, Args&... args)
        : loop_(loop),
          ep_(loop.ep),
          peer_(std::move(peer)),
          ws_(std::move(socket), args...),
          deadline_(ws_.get_executor()) {}

    ~connection() override { loop_.forget(this); }

    void start() {
        ws_.next_layer().set_owner(self());
        if constexpr (tls) {
            phase_ = phase::handshake;
            arm();
            raw().async_handshake(asio::ssl::stream_base::server,
                                  [s = self()](const error_code& ec) { s->on_handshake(ec); });
        } else {
            begin_request();
        }
    }

    void write(std::shared_ptr<const std::string> message, bool binary) override {
        if (phase_ != phase::open || close_asked_) return;
        waiting_ += message->size();
        out_.push_back(frame{std::move(message), binary});
        if (!writing_) write_front();
    }

    std::size_t waiting() const override { return waiting_ + ws_.next_layer().unsent(); }

    void close_after_writes() override {
        if (phase_ != phase::open || close_asked_) return;
        close_asked_ = true;
        if (!writing_) start_close();
    }

    void cut() override {
        if (phase_ == phase::closed) return;
        const auto keep = self();
        const bool was_open = phase_ == phase::open;
        phase_ = phase::closed;
        disarm();
        if (current_) current_->aborted = true;
        error_code ec;
        tcp::socket& s = beast::get_lowest_layer(ws_);
        s.shutdown(tcp::socket::shutdown_both, ec);
        s.close(ec);
        if (was_open) loop_.closed(*this);
    }

private:
    std::shared_ptr<connection> self() { return std::static_pointer_cast<connection>(shared_from_this()); }
    // The socket (or TLS stream) itself, for the plain HTTP exchanges before an upgrade.
    Stream& raw() { return ws_.next_layer().next_layer(); }

    // The deadline runs while the endpoint waits on the peer: for the TLS handshake, a whole request (or the next
    // one on a kept-alive connection), for taking an answer and for an upgrade's accept that waits on a read still
    // out; never while the caller prepares its answer.
    void arm() {
        const uint64_t gen = ++deadline_gen_;
        deadline_.expires_after(std::chrono::milliseconds(detail::request_deadline_ms()));
        deadline_.async_wait([w = std::weak_ptr<connection>(self()), gen](const error_code& ec) {
            if (ec) return;
            if (auto c = w.lock(); c && c->deadline_gen_ == gen) c->cut();
        });
    }

    void disarm() {
        ++deadline_gen_;
        deadline_.cancel();
    }

    void on_handshake(const error_code& ec) {
        if (phase_ == phase::closed) return;
        if (ec) return cut();
        begin_request();
    }

    // ---- plain HTTP ----

    void begin_request() {
        phase_ = phase::reading;
        parser_.emplace();
        // The cap is the body's own, so that an oversized body is read and dropped. (The parser's own switch-off,
        // boost::none, refuses every body with a Content-Length in this Boost.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        parser_->get().body().limit = ep_.config.max_body;
        header_seen_ = false;
        arm();
        parse();
    }

    void parse() {
        while (!parser_->is_done()) {
            if (buf_.size() == 0) return read_more();
            error_code ec;
            const std::size_t n = parser_->put(buf_.data(), ec);
            buf_.consume(n);
            if (ec && ec != http::error::need_more) return write_text(k_malformed, true);
            if (!header_seen_ && parser_->is_header_done()) {
                header_seen_ = true;
                if (take_header()) return;
            }
            if (ec || n == 0) return read_more();
        }
        dispatch();
    }

    // Keeps one read outstanding: while a request is read, and while it waits for its answer, so that a peer
    // that leaves is noticed (its request then counts as aborted).
    void read_more() {
        if (reading_ || phase_ == phase::closed) return;
        reading_ = true;
        raw().async_read_some(buf_.prepare(16384),
                              [s = self()](const error_code& ec, std::size_t n) { s->on_bytes(ec, n); });
    }

    void on_bytes(const error_code& ec, std::size_t n) {
        reading_ = false;
        if (phase_ == phase::closed) return;
        if (ec) return cut();
        buf_.commit(n);
        if (accept_waiting_) {
            accept_waiting_ = false;
            return accept();
        }
        if (phase_ == phase::reading) return parse();
        if (phase_ == phase::pending || phase_ == phase::writing) watch_peer();
    }

    // While a request waits for its answer the read that is out is all that keeps this connection; a peer that
    // sends more than k_hold bytes ahead meanwhile is cut.
    void watch_peer() {
        if (buf_.size() >= k_hold) return cut();
        read_more();
    }

    // The header is whole: an upgrade on a WebSocket route, or a request the endpoint cannot serve, is taken here
    // (true); any other request goes on to its body.
    bool take_header() {
        const request_message& m = parser_->get();
        if (m.version() != 10 && m.version() != 11) {
            write_text(k_malformed, true);
            return true;
        }
        const std::string_view target = sv(m.target());
        if (ep_.config.body_limit) parser_->get().body().limit = ep_.config.body_limit(read_request(m));
        if (upper(sv(m.method_string())) != "GET") return false;
        const ws_route* route = find_route(ep_.config.ws_routes, target.substr(0, target.find('?')));
        if (!route || m[http::field::sec_websocket_key].size() != 24) return false;
        upgrade(*route);
        return true;
    }

    http_request read_request(const request_message& m) const {
        http_request r;
        r.method = upper(sv(m.method_string()));
        split_target(sv(m.target()), r.path, r.query);
        for (const auto& f : m) r.headers[lower(sv(f.name_string()))] = std::string(f.value());
        r.peer = peer_;
        return r;
    }

    void dispatch() {
        disarm();
        request_message& m = parser_->get();
        keep_alive_ = m.keep_alive();
        http_request req = read_request(m);
        const bool too_large = m.body().too_large;
        req.body = std::move(m.body().data);
        parser_.reset();
        const bool head = req.method == "HEAD";
        current_ = std::make_shared<http_state>();
        phase_ = phase::pending;
        watch_peer();
        if (phase_ == phase::closed) return;

        if (too_large) return answer(current_, {413, json, {}, R"({"error":"request too large"})"}, head);
        if (!ep_.config.http) return write_text(k_not_served, !keep_alive_);
        if (!ep_.handlers.on_http) return answer(current_, {404, json, {}, R"({"error":"not found"})"}, head);
        responder r = make_responder(current_, head);
        if (!loop_.guarded("on_http", [&] { ep_.handlers.on_http(std::move(req), std::move(r)); })) cut();
    }

    // Copyable and callable from any thread: the answer is handed to the loop, also from the server thread itself,
    // so it is always written in a later turn, never inside on_http.
    responder make_responder(const std::shared_ptr<http_state>& st, bool head) {
        return [wep = ep_.weak_from_this(), wc = std::weak_ptr<connection>(self()), st, head](http_response&& res) {
            const auto ep = wep.lock();
            if (!ep) return;
            auto shared = std::make_shared<http_response>(std::move(res));
            ep->defer([wc, st, shared, head] {
                if (auto c = wc.lock()) c->answer(st, std::move(*shared), head);
            });
        };
    }

    void answer(const std::shared_ptr<http_state>& st, http_response&& res, bool head) {
        if (st->aborted || st->answered || st != current_ || phase_ != phase::pending) return;
        st->answered = true;
        auto out = std::make_shared<outgoing>();
        out->head = answer_head(res);
        out->res = std::move(res);
        out->with_body = !head;
        write_out(std::move(out), !keep_alive_);
    }

    void write_text(std::string_view text, bool close_after) {
        auto out = std::make_shared<outgoing>();
        out->head.assign(text);
        write_out(std::move(out), close_after);
    }

    // Head and body leave in one write.
    void write_out(std::shared_ptr<outgoing> out, bool close_after) {
        phase_ = phase::writing;
        arm();
        const std::array<asio::const_buffer, 2> parts{
            asio::buffer(out->head), out->with_body ? asio::buffer(out->res.body) : asio::const_buffer()};
        asio::async_write(raw(), parts, [s = self(), out, close_after](const error_code& ec, std::size_t) {
            s->on_written(ec, close_after);
        });
    }

    void on_written(const error_code& ec, bool close_after) {
        if (phase_ == phase::closed) return;
        if (ec || close_after) return cut();
        begin_request();
    }

    // ---- WebSocket ----

    void upgrade(const ws_route& route) {
        disarm();
        phase_ = phase::upgrading;
        const http_request req = read_request(parser_->get());
        std::string tag;
        bool accepted = true;
        if (ep_.handlers.on_upgrade &&
            !loop_.guarded("on_upgrade", [&] { accepted = ep_.handlers.on_upgrade(req, tag); }))
            return cut();
        if (!accepted) {
            keep_alive_ = parser_->get().keep_alive();
            parser_.reset();
            return write_text(k_refused_upgrade, !keep_alive_);
        }
        data.id = registry::next_id();
        data.binary = route.binary;
        data.path = req.path;
        data.peer = peer_;
        data.tag = std::move(tag);
        upgrade_request_ = parser_->release();
        parser_.reset();
        configure(route, req);
        // A read still out from the previous request must end before the WebSocket reads on its own. That read
        // waits on the peer, which sends nothing more before it has the 101: the deadline runs meanwhile, so a
        // peer that pipelined its upgrade behind another request is cut rather than kept for ever.
        if (reading_) {
            accept_waiting_ = true;
            arm();
        } else {
            accept();
        }
    }

    void configure(const ws_route& route, const http_request& req) {
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::milliseconds(detail::request_deadline_ms());
        if (ep_.config.idle_timeout > 0) {
            t.idle_timeout = std::chrono::seconds(ep_.config.idle_timeout);
            t.keep_alive_pings = true;  // a ping goes out before the time is up; only what arrives counts
        } else {
            t.idle_timeout = websocket::stream_base::none();
            t.keep_alive_pings = false;
        }
        ws_.set_option(t);
        ws_.read_message_max(route.max_payload);
        ws_.auto_fragment(false);
        auto p = req.headers.find("sec-websocket-protocol");
        std::string protocol = p == req.headers.end() ? std::string() : p->second;
        ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
            res.erase(http::field::server);
            if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
        }));
    }

    void accept() {
        ws_.async_accept(upgrade_request_, [s = self()](const error_code& ec) { s->on_accepted(ec); });
    }

    void on_accepted(const error_code& ec) {
        upgrade_request_ = {};
        if (phase_ == phase::closed) return;
        disarm();
        if (ec) return cut();
        phase_ = phase::open;
        buf_.clear();
        loop_.opened(self());
        if (phase_ == phase::open) read_message();
    }

    void read_message() {
        ws_.async_read(rbuf_, [s = self()](const error_code& ec, std::size_t) { s->on_message(ec); });
    }

    void on_message(const error_code& ec) {
        if (phase_ == phase::closed) return;
        if (ec) return cut();
        ack_at_once();
        std::string m = beast::buffers_to_string(rbuf_.data());
        rbuf_.consume(rbuf_.size());
        if (rbuf_.capacity() > k_keep_capacity) rbuf_.shrink_to_fit();
        if (ep_.handlers.on_message &&
            !loop_.guarded("on_message", [&] { ep_.handlers.on_message(data.id, std::move(m)); }))
            return cut();
        if (phase_ == phase::open) read_message();
    }

    // Acknowledges what was read at once and keeps doing so. Once this side has sent something, the kernel holds
    // back the acknowledgment of what comes in (up to 40 ms, for a reply to carry it), and a peer that sends small
    // messages with Nagle's algorithm on (an EA's socket may) holds its next message until that acknowledgment
    // arrives: its events would then reach the copier in bunches 40 ms late. The setting lapses, so it is renewed
    // after every message.
    void ack_at_once() {
        const int one = 1;
        ::setsockopt(beast::get_lowest_layer(ws_).native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    void write_front() {
        writing_ = true;
        const frame& f = out_.front();
        ws_.binary(f.binary);
        ws_.async_write(asio::buffer(*f.data), [s = self()](const error_code& ec, std::size_t) { s->on_frame(ec); });
    }

    void on_frame(const error_code& ec) {
        writing_ = false;
        if (phase_ == phase::closed) return;
        if (ec) return cut();
        waiting_ -= out_.front().data->size();
        out_.pop_front();
        if (!out_.empty()) return write_front();
        if (close_asked_) start_close();
    }

    // The read that is always out sees the peer's answer to the close frame and ends the connection.
    void start_close() {
        ws_.async_close(websocket::close_code::normal, [s = self()](const error_code& ec) {
            if (ec) s->cut();
        });
    }

    static inline const std::string json = "application/json; charset=utf-8";

    loop_side& loop_;
    endpoint::impl& ep_;
    const std::string peer_;
    websocket::stream<batching_stream<Stream>> ws_;
    asio::steady_timer deadline_;
    uint64_t deadline_gen_ = 0;
    phase phase_ = phase::reading;

    beast::flat_buffer buf_;  // bytes read before the upgrade
    std::optional<http::request_parser<capped_body>> parser_;
    bool header_seen_ = false;
    bool reading_ = false;
    bool keep_alive_ = true;
    std::shared_ptr<http_state> current_;

    request_message upgrade_request_;
    bool accept_waiting_ = false;
    beast::flat_buffer rbuf_;  // the message being read
    std::deque<frame> out_;
    std::size_t waiting_ = 0;
    bool writing_ = false;
    bool close_asked_ = false;
};

template <class C, class... Args>
void start_connection(loop_side& loop, tcp::socket socket, Args&... args) {
    std::string peer = peer_of(socket);
    auto c = std::make_shared<C>(loop, std::move(peer), std::move(socket), args...);
    loop.adopt(c);
    c->start();
}

}  // namespace

void serve(loop_side& loop, tcp::socket socket, asio::ssl::context* tls) {
    if (tls) start_connection<connection<asio::ssl::stream<tcp::socket>>>(loop, std::move(socket), *tls);
    else start_connection<connection<tcp::socket>>(loop, std::move(socket));
}

}  // namespace net
