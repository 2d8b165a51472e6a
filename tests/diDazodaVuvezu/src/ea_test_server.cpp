#include "tests/diDazodaVuvezu/src/ea_test_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <deque>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

namespace vlx_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

test_certificate test_certificate::make() {
    test_certificate out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("no certificate");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    out.cert_pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    n = BIO_get_mem_data(bio, &data);
    out.key_pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    char* hex = OPENSSL_buf2hexstr(md, static_cast<long>(len));
    out.fingerprint = hex;
    OPENSSL_free(hex);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

namespace {

struct session_base {
    virtual ~session_base() = default;
    virtual void write(std::string text, std::shared_ptr<std::promise<bool>> done) = 0;
    virtual void close() = 0;
};

}  // namespace

struct ea_test_server::impl {
    std::optional<ssl::context> tls;  // before the sockets: their TLS state refers to it
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread runner;

    mutable std::mutex mtx;
    mutable std::condition_variable changed;
    std::vector<message> messages;
    std::vector<long long> accepted;
    std::set<long long> closed;
    int refused = 0;
    long long next_id = 1;
    std::map<long long, std::weak_ptr<session_base>> sessions;  // socket thread only

    void record(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> hold(mtx);
            change();
        }
        changed.notify_all();
    }

    template <typename Next>
    struct session : session_base, std::enable_shared_from_this<session<Next>> {
        impl& owner;
        long long id;
        websocket::stream<Next> ws;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        std::deque<std::pair<std::string, std::shared_ptr<std::promise<bool>>>> writes;
        bool open = false;

        template <typename... Args>
        session(impl& o, long long i, Args&&... args) : owner(o), id(i), ws(std::forward<Args>(args)...) {}

        void start() {
            if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
                read_request();
            } else {
                auto self = this->shared_from_this();
                ws.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                    if (!ec) self->read_request();
                });
            }
        }

        void read_request() {
            auto self = this->shared_from_this();
            http::async_read(ws.next_layer(), buffer, request, [self](beast::error_code ec, size_t) {
                if (ec) return;
                if (self->request.count(http::field::origin) != 0 || !websocket::is_upgrade(self->request))
                    return self->refuse();
                self->ws.read_message_max(64u * 1024u * 1024u);
                self->ws.async_accept(self->request, [self](beast::error_code ec2) {
                    if (ec2) return;
                    self->open = true;
                    self->owner.sessions[self->id] = self;
                    self->owner.record([&] { self->owner.accepted.push_back(self->id); });
                    self->read_next();
                });
            });
        }

        void refuse() {
            owner.record([&] { ++owner.refused; });
            auto self = this->shared_from_this();
            auto res = std::make_shared<http::response<http::string_body>>(http::status::forbidden, 11);
            res->body() = "refused";
            res->prepare_payload();
            http::async_write(ws.next_layer(), *res, [self, res](beast::error_code, size_t) {
                beast::get_lowest_layer(self->ws).close();
            });
        }

        void read_next() {
            auto self = this->shared_from_this();
            ws.async_read(buffer, [self](beast::error_code ec, size_t) {
                if (ec) return self->ended();
                message m{self->id, beast::buffers_to_string(self->buffer.data()), self->ws.got_binary()};
                self->buffer.consume(self->buffer.size());
                self->owner.record([&] { self->owner.messages.push_back(std::move(m)); });
                self->read_next();
            });
        }

        void ended() {
            if (!open) return;
            open = false;
            owner.sessions.erase(id);
            for (auto& w : writes) w.second->set_value(false);
            writes.clear();
            owner.record([&] { owner.closed.insert(id); });
        }

        void write(std::string text, std::shared_ptr<std::promise<bool>> done) override {
            writes.emplace_back(std::move(text), std::move(done));
            if (writes.size() == 1) write_next();
        }

        void write_next() {
            auto self = this->shared_from_this();
            ws.binary(true);
            ws.async_write(asio::buffer(writes.front().first), [self](beast::error_code ec, size_t) {
                if (self->writes.empty()) return;
                self->writes.front().second->set_value(!ec);
                self->writes.pop_front();
                if (!self->writes.empty()) self->write_next();
            });
        }

        void close() override {
            auto self = this->shared_from_this();
            ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        }
    };

    void accept_next() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            const long long id = next_id++;
            if (tls) {
                std::make_shared<session<beast::ssl_stream<beast::tcp_stream>>>(*this, id, std::move(socket), *tls)
                    ->start();
            } else {
                std::make_shared<session<beast::tcp_stream>>(*this, id, std::move(socket))->start();
            }
            accept_next();
        });
    }
};

ea_test_server::ea_test_server(std::optional<test_certificate> tls) : impl_(std::make_unique<impl>()) {
    impl& m = *impl_;
    if (tls) {
        m.tls.emplace(ssl::context::tls_server);
        m.tls->use_certificate_chain(asio::buffer(tls->cert_pem));
        m.tls->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
    }
    const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
    m.acceptor.open(where.protocol());
    m.acceptor.bind(where);
    m.acceptor.listen();
    port_ = m.acceptor.local_endpoint().port();
    m.accept_next();
    m.runner = std::thread([&m] { m.ioc.run(); });
}

ea_test_server::~ea_test_server() {
    asio::post(impl_->ioc, [this] {
        impl_->acceptor.close();
        for (auto& [id, weak] : impl_->sessions)
            if (auto s = weak.lock()) s->close();
    });
    impl_->ioc.stop();
    impl_->runner.join();
}

std::string ea_test_server::url(const std::string& path) const {
    return std::string(impl_->tls ? "wss://" : "ws://") + "127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ea_test_server::message> ea_test_server::messages() const {
    std::lock_guard<std::mutex> hold(impl_->mtx);
    return impl_->messages;
}

bool ea_test_server::wait_messages(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(impl_->mtx);
    return impl_->changed.wait_for(hold, timeout, [&] { return impl_->messages.size() >= n; });
}

bool ea_test_server::wait_connections(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(impl_->mtx);
    return impl_->changed.wait_for(hold, timeout, [&] { return impl_->accepted.size() >= n; });
}

std::vector<long long> ea_test_server::connections() const {
    std::lock_guard<std::mutex> hold(impl_->mtx);
    return impl_->accepted;
}

bool ea_test_server::wait_closed(long long conn, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(impl_->mtx);
    return impl_->changed.wait_for(hold, timeout, [&] { return impl_->closed.count(conn) != 0; });
}

int ea_test_server::refused() const {
    std::lock_guard<std::mutex> hold(impl_->mtx);
    return impl_->refused;
}

bool ea_test_server::send(long long conn, const std::string& text) {
    auto done = std::make_shared<std::promise<bool>>();
    auto written = done->get_future();
    asio::post(impl_->ioc, [this, conn, text, done] {
        const auto it = impl_->sessions.find(conn);
        auto s = it == impl_->sessions.end() ? nullptr : it->second.lock();
        if (!s) return done->set_value(false);
        s->write(text, done);
    });
    return written.wait_for(std::chrono::seconds(10)) == std::future_status::ready && written.get();
}

void ea_test_server::close(long long conn) {
    asio::post(impl_->ioc, [this, conn] {
        const auto it = impl_->sessions.find(conn);
        if (auto s = it == impl_->sessions.end() ? nullptr : it->second.lock()) s->close();
    });
}

}  // namespace vlx_test
