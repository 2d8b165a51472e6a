#pragma once
// Independent clients on Boost.Beast for the endpoint tests: a WebSocket client and one HTTP exchange, each plain
// or over TLS. TLS trusts exactly the certificate it is given and checks the address against it; verification is
// never switched off. Every wait has a time limit, so a fault shows as a failed expectation, not a hung test.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

struct client_options {
    std::string host = "127.0.0.1";
    std::string path = "/";
    std::string ca_file;                                       // set: TLS, trusting this certificate alone
    std::vector<std::pair<std::string, std::string>> headers;  // added to the request
    // HTTP: how long the request and its answer may take.
    std::chrono::milliseconds answer_within = 5s;
};

struct ws_message {
    bool ok = false;
    std::string data;
    bool binary = false;
    std::string error;
};

class ws_client {
public:
    ws_client();
    ~ws_client();
    ws_client(const ws_client&) = delete;
    ws_client& operator=(const ws_client&) = delete;

    // Connects and upgrades. On a refusal error holds the reason; an HTTP refusal also sets refused_status and
    // refused_body.
    bool connect(int port, const client_options& o = {}, std::string* error = nullptr);
    bool send(const std::string& message, bool binary = false);
    ws_message read(std::chrono::milliseconds within = 5s);
    // True when the connection ended within the time (close frame or socket); messages meanwhile are dropped.
    bool closed_within(std::chrono::milliseconds within);
    // Starts and finishes the close handshake from this side.
    void close();

    int refused_status = 0;
    std::string refused_body;

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

struct http_answer {
    int status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
    std::string error;
};

// One request on a fresh connection.
http_answer http_call(int port, const std::string& method, const std::string& target, const std::string& body = {},
                      const client_options& o = {});

}  // namespace nettest
