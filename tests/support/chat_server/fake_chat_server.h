#pragma once
// A chat server on 127.0.0.1 for the AI client's tests: plain HTTP, or HTTPS with a certificate the test made. It
// records every request and answers what the test set (status, body, a delay before the answer).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlx_test {

struct chat_request_seen {
    std::string method;
    std::string target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const;
};

class fake_chat_server {
public:
    // cert and key files for HTTPS; empty for plain HTTP.
    fake_chat_server(const std::string& cert_file = {}, const std::string& key_file = {});
    ~fake_chat_server();
    fake_chat_server(const fake_chat_server&) = delete;
    fake_chat_server& operator=(const fake_chat_server&) = delete;

    int port() const;
    void answer(int status, std::string body, std::chrono::milliseconds delay = {});
    std::vector<chat_request_seen> seen() const;

    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace vlx_test
