#pragma once
// A small SMTP server on 127.0.0.1 (or ::1) with a free port, for tests of the mailer: plain SMTP, STARTTLS or TLS
// from the first byte, AUTH PLAIN against one login. It records every session's dialogue (each command with whether
// it came under TLS), the envelope and the data, and can hold its greeting back or refuse the data on demand.
// Connections are served one at a time on the peer's own thread.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlx_test {

class smtp_peer {
public:
    enum class mode { plain, starttls, implicit_tls };
    struct options {
        mode kind = mode::starttls;
        bool offer_starttls = true;  // STARTTLS mode: announce it in the EHLO answer
        std::string cert_file, key_file;
        std::string user = "mailer", password = "s3cret";
        bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
    };
    struct command {
        std::string line;
        bool under_tls = false;
    };
    struct session {
        std::vector<command> commands;
        bool tls = false;
        std::string auth_user, auth_password;  // empty without a login
        std::string mail_from;
        std::vector<std::string> rcpt;
        std::string data;  // as received, dot-stuffing undone, without the final "."
        bool delivered = false;
    };

    explicit smtp_peer(options o);
    ~smtp_peer();
    smtp_peer(const smtp_peer&) = delete;
    smtp_peer& operator=(const smtp_peer&) = delete;

    int port() const { return port_; }
    // The finished sessions so far, in the order they ended.
    std::vector<session> sessions() const;
    // Waits until n sessions have ended; false on time-out.
    bool wait_sessions(size_t n, int timeout_ms) const;
    // Waits until n connections were accepted (held ones too); false on time-out.
    bool wait_accepted(int n, int timeout_ms) const;
    // While held, a new connection is accepted but not greeted.
    void hold(bool on);
    // When set, DATA is answered 554.
    void refuse_data(bool on) { refuse_data_ = on; }

private:
    void serve();
    void serve_one(int fd);

    options opt_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refuse_data_{false};
    std::atomic<int> current_fd_{-1};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    int accepted_ = 0;
    std::vector<session> done_;
    void* ctx_ = nullptr;  // SSL_CTX
    std::thread thread_;
};

}  // namespace vlx_test
