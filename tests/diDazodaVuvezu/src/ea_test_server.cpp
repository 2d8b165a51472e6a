/*
 * Provides the two local servers that the tests connect to, and the throwaway certificate for the
 * TLS case. The first server wraps the copier's endpoint: its callbacks record openings, messages,
 * closings and refusals under one mutex, and a test blocks in a wait method until the record it
 * needs is there. The second is a plain Beast server whose own thread accepts one connection and
 * stores each frame with its binary flag. Both listen on a port picked by the system, so a test
 * must ask for the port or URL after construction.
 */
#include "tests/diDazodaVuvezu/src/ea_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace vlx_test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

test_certificate test_certificate::make() {
    test_certificate out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("no certificate");
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both limits are seconds relative to now: valid from one hour ago, which tolerates a small
    // clock difference, until 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Using the subject as issuer and signing with the certificate's own key makes it self-signed.
    // The signature covers the fields above, so it has to come after the last of them is set.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied into the string before
    // the BIO is freed.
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
    // OpenSSL allocates this string, with upper-case hex pairs joined by colons, and the caller
    // must release it with OPENSSL_free after copying it.
    char* hex = OPENSSL_buf2hexstr(md, static_cast<long>(len));
    out.fingerprint = hex;
    OPENSSL_free(hex);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

namespace {

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

ea_test_server::ea_test_server(std::optional<test_certificate> tls) : tls_(tls.has_value()) {
    net::endpoint_config config;
    config.name = "EA test port";
    config.bind = "127.0.0.1";
    // Port 0 lets the system choose a free port; the number actually bound is read back from the
    // endpoint once it has started.
    config.port = 0;
    if (tls) {
        config.tls = true;
        config.cert_file = (folder_ / "cert.pem").string();
        config.key_file = (folder_ / "key.pem").string();
        write_file(config.cert_file, tls->cert_pem);
        write_file(config.key_file, tls->key_pem);
    }
    // Larger than the bridge's 16 MiB, so that a test sees what an EA sends beyond it.
    config.ws_routes = {net::ws_route{"/*", true, 32u * 1024u * 1024u}};
    config.max_backpressure = 64u * 1024u * 1024u;
    config.idle_timeout = 0;

    net::endpoint_handlers handlers;
    // Returning false refuses the upgrade, and the refusal is counted first, so a test that sees
    // its client rejected can already read the new count.
    handlers.on_upgrade = [this](const net::http_request& request, std::string&) {
        if (request.headers.count("origin") == 0) return true;
        changed([this] { ++refused_; });
        return false;
    };
    handlers.on_open = [this](const net::conn_info& info) { changed([&] { opened_.push_back(info.id); }); };
    handlers.on_message = [this](int64_t id, std::string&& text) {
        changed([&] { messages_.push_back({id, std::move(text)}); });
    };
    handlers.on_close = [this](int64_t id) { changed([&] { closed_.insert(id); }); };
    std::string error;
    // The handlers may run on the endpoint's side as soon as it starts, so they are complete
    // before this call. A failed start throws, and no half-working server reaches the test.
    if (!endpoint_.start(config, std::move(handlers), error)) throw std::runtime_error("endpoint: " + error);
    port_ = static_cast<uint16_t>(endpoint_.config().port);
}

ea_test_server::~ea_test_server() { endpoint_.stop(); }

// Applies one change to the records under the mutex, then wakes the waiters after releasing it, so
// that a woken thread does not run straight into a held lock. Waiters test their condition under
// the same mutex, so a change made just before they sleep is not lost.
void ea_test_server::changed(const std::function<void()>& change) {
    {
        std::lock_guard<std::mutex> hold(mtx_);
        change();
    }
    cv_.notify_all();
}

std::string ea_test_server::url(const std::string& path) const {
    return std::string(tls_ ? "wss://" : "ws://") + "127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy taken under the lock, so the caller can walk through it while further messages
// arrive.
std::vector<ea_test_server::message> ea_test_server::messages() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return messages_;
}

// Counts from the start of the server, not from the call: with three messages recorded, waiting
// for three returns true at once. On timeout it returns false.
bool ea_test_server::wait_messages(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(mtx_);
    return cv_.wait_for(hold, timeout, [&] { return messages_.size() >= n; });
}

bool ea_test_server::wait_connections(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(mtx_);
    return cv_.wait_for(hold, timeout, [&] { return opened_.size() >= n; });
}

std::vector<long long> ea_test_server::connections() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return opened_;
}

bool ea_test_server::wait_closed(long long conn, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(mtx_);
    // Closed ids stay in the set, so a connection that ended before this call is found
    // immediately; an id that was not seen closing uses up the whole timeout.
    return cv_.wait_for(hold, timeout, [&] { return closed_.count(conn) != 0; });
}

int ea_test_server::refused() const {
    std::lock_guard<std::mutex> hold(mtx_);
    return refused_;
}

struct frame_recorder::impl {
    asio::io_context ioc;
    // The acceptor is already listening once constructed, so a client may connect before the
    // thread reaches its accept call. It needs the io_context, which is therefore declared before
    // it.
    tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::thread runner;
    mutable std::mutex mtx;
    mutable std::condition_variable cv;
    std::vector<frame> frames;
};

frame_recorder::frame_recorder() : impl_(std::make_unique<impl>()) {
    port_ = impl_->acceptor.local_endpoint().port();
    // One connection, read until it ends.
    impl_->runner = std::thread([m = impl_.get()] {
        beast::error_code ec;
        tcp::socket socket(m->ioc);
        m->acceptor.accept(socket, ec);
        if (ec) return;
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept(ec);
        // Beast limits a message to 16 MiB by default; this raises it to 64 MiB so that large
        // messages are recorded instead of ending the connection.
        ws.read_message_max(64u * 1024u * 1024u);
        while (!ec) {
            // A new buffer for each message keeps payloads apart, since a read appends to what the
            // buffer already holds.
            beast::flat_buffer buffer;
            ws.read(buffer, ec);
            if (ec) break;
            {
                std::lock_guard<std::mutex> hold(m->mtx);
                m->frames.push_back({beast::buffers_to_string(buffer.data()), ws.got_binary()});
            }
            m->cv.notify_all();
        }
    });
}

frame_recorder::~frame_recorder() {
    // A connection that comes and goes ends an accept still waiting; a recorded connection ends when its peer
    // (a terminal the test made after this recorder, so gone before it) closed.
    beast::error_code ec;
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    poke.close(ec);
    // The join must precede the release of the state the thread uses, and destroying a std::thread
    // that is still joinable would terminate the program.
    impl_->runner.join();
}

bool frame_recorder::wait_frames(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(impl_->mtx);
    return impl_->cv.wait_for(hold, timeout, [&] { return impl_->frames.size() >= n; });
}

std::vector<frame_recorder::frame> frame_recorder::frames() const {
    std::lock_guard<std::mutex> hold(impl_->mtx);
    return impl_->frames;
}

}  // namespace vlx_test
