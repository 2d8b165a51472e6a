/*
 * Runs an HTTP or HTTPS server on a loopback port picked by the system, keeps what it receives and
 * replies with the status, body and delay last set. The constructor binds the socket, reads the
 * port back and starts the Poco server, whose factory makes a new handler for each request.
 * Handlers run on the pool's threads while the test calls answer and seen from its own, so the
 * recorded requests and the reply settings in impl are shared under one mutex.
 */
#include "tests/support/chat_server/fake_chat_server.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <thread>

namespace vlx_test {

// Ignores case in the name, and the first match wins when a header is repeated. A missing header
// and one with an empty value both give an empty string.
std::string chat_request_seen::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (Poco::icompare(n, name) == 0) return v;
    return {};
}

struct fake_chat_server::impl {
    mutable std::mutex lock;
    std::vector<chat_request_seen> requests;
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0};
    // The server's own threads, joined when it goes: no connection is served after the test that made it.
    Poco::ThreadPool pool{1, 4};
    std::unique_ptr<Poco::Net::HTTPServer> server;
    int port = 0;
};

namespace {

class handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit handler(fake_chat_server::impl& s) : s_(s) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        chat_request_seen seen;
        seen.method = request.getMethod();
        seen.target = request.getURI();
        for (const auto& [n, v] : request) seen.headers.emplace_back(n, v);
        Poco::StreamCopier::copyToString(request.stream(), seen.body);
        int status;
        std::string body;
        std::chrono::milliseconds delay;
        {
            // Recording the request and copying the reply settings happen under one lock, and the
            // sleep and the send use the copies. A long delay therefore does not block seen or
            // answer, and an answer call made during the delay changes only later replies.
            std::lock_guard<std::mutex> g(s_.lock);
            s_.requests.push_back(std::move(seen));
            status = s_.status;
            body = s_.body;
            delay = s_.delay;
        }
        std::this_thread::sleep_for(delay);
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
        response.setContentType("application/json");
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send().write(body.data(), static_cast<std::streamsize>(body.size()));
    }

private:
    fake_chat_server::impl& s_;
};

class factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit factory(fake_chat_server::impl& s) : s_(s) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // The server deletes the handler once the request is done.
        return new handler(s_);
    }

private:
    fake_chat_server::impl& s_;
};

}  // namespace

fake_chat_server::fake_chat_server(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<impl>()) {
    Poco::Net::ServerSocket socket;
    // Port 0 makes the system choose a free port; the real number is known only after the bind.
    const Poco::Net::SocketAddress where("127.0.0.1", 0);
    if (cert_file.empty()) {
        socket = Poco::Net::ServerSocket(where);
    } else {
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, key_file, cert_file, "",
                                   Poco::Net::Context::VERIFY_NONE);
        socket = Poco::Net::SecureServerSocket(where, 64, context);
    }
    impl_->port = socket.address().port();
    auto params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(4);
    params->setKeepAlive(false);
    impl_->server = std::make_unique<Poco::Net::HTTPServer>(new factory(*impl_), impl_->pool, socket, params);
    impl_->server->start();
}

fake_chat_server::~fake_chat_server() {
    // Aborts the current connections instead of waiting for clients to finish. The server goes
    // before the pool is joined, and impl outlives both because handlers hold a reference to it.
    impl_->server->stopAll(true);
    impl_->server.reset();
    impl_->pool.joinAll();
}

int fake_chat_server::port() const { return impl_->port; }

void fake_chat_server::answer(int status, std::string body, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->status = status;
    impl_->body = std::move(body);
    impl_->delay = delay;
}

std::vector<chat_request_seen> fake_chat_server::seen() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->requests;
}

}  // namespace vlx_test
