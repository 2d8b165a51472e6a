/*
 * Plays the server side of SMTP on a loopback socket, one connection after another. The
 * constructor prepares TLS and the listener before it starts the thread, so the port is known when
 * it returns. The thread accepts a connection, publishes its descriptor and runs the dialogue,
 * which fills a local session record and adds it to the finished list under the lock. One mutex
 * and one condition variable connect the thread with the waiting test. Destruction raises the stop
 * flag, lifts a hold and shuts the current socket down before it joins.
 */
#include "tests/support/smtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace vlx_test {

namespace {

// One connection: plain until TLS starts, then through OpenSSL.
struct smtp_line_conn {
    // Closed by serve after this object is gone; SSL_set_fd does not take over ownership. The
    // destructor can therefore still send the TLS shutdown on an open socket.
    int fd = -1;
    SSL* ssl = nullptr;
    std::string buffer;

    ~smtp_line_conn() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }
    bool start_tls(SSL_CTX* ctx) {
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // OpenSSL keeps errors in a queue per thread, and the next connection is served on
            // this same thread, so a failed handshake must not leave its errors behind.
            ERR_clear_error();
            return false;
        }
        // Bytes that came in plain text before the handshake are dropped, so they cannot be read
        // later as commands that came under TLS.
        buffer.clear();
        return true;
    }
    bool write(const std::string& text) {
        size_t sent = 0;
        // A single call may take just part of the text, so the loop goes on from the first unsent
        // byte.
        while (sent < text.size()) {
            const int n = ssl ? SSL_write(ssl, text.data() + sent, int(text.size() - sent))
                              : int(::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // A line without its CR LF; false when the peer went away.
    bool read_line(std::string& line) {
        for (;;) {
            const size_t eol = buffer.find("\r\n");
            if (eol != std::string::npos) {
                line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                return true;
            }
            // Ends the session when more than 1 MiB has gathered without a line end, which bounds
            // the memory a client can use.
            if (buffer.size() > 1 << 20) return false;
            char chunk[4096];
            const int n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : int(::recv(fd, chunk, sizeof chunk, 0));
            if (n <= 0) return false;
            // One chunk may hold several lines or part of one. What follows the first CR LF stays
            // in the buffer for the next call.
            buffer.append(chunk, size_t(n));
        }
    }
};

std::string decode64(const std::string& in) {
    std::string out(in.size() * 3 / 4 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    if (n < 0) return {};
    size_t len = size_t(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is taken off per trailing
    // "=". "AHUAcA==" decodes to 6 bytes, and removing 2 leaves NUL, "u", NUL, "p".
    for (size_t i = in.size(); i > 0 && in[i - 1] == '=' && len > 0; --i) --len;
    out.resize(len);
    return out;
}

bool starts_with_ci(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

smtp_peer::smtp_peer(options o) : opt_(std::move(o)) {
    // A client that hangs up while TLS writes would otherwise end the test program (as the service, it ignores it).
    std::signal(SIGPIPE, SIG_IGN);
    if (opt_.kind != mode::plain) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, opt_.cert_file.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, opt_.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("smtp_peer: TLS context");
        ctx_ = ctx;
    }
    listener_ = ::socket(opt_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("smtp_peer: socket");
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so the port is 0 and the kernel picks a free one at bind. getsockname then reads it
    // back for port().
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (opt_.ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 8) != 0)
        throw std::runtime_error("smtp_peer: bind");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = opt_.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                      : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // Started last, since serve uses the listener, the options and the TLS context without a lock.
    thread_ = std::thread([this] { serve(); });
}

smtp_peer::~smtp_peer() {
    // Set before the hold is lifted and the socket shut down, so that the thread, once woken, sees
    // it and leaves its loops. The shutdown makes a blocked read return instead of waiting for its
    // time-out.
    stop_ = true;
    hold(false);
    const int fd = current_fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    // Freed after the join, as the thread creates its TLS connections from it.
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<smtp_peer::session> smtp_peer::sessions() const {
    std::lock_guard<std::mutex> g(lock_);
    return done_;
}

bool smtp_peer::wait_sessions(size_t n, int timeout_ms) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return done_.size() >= n; });
}

bool smtp_peer::wait_accepted(int n, int timeout_ms) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return accepted_ >= n; });
}

void smtp_peer::hold(bool on) {
    {
        std::lock_guard<std::mutex> g(lock_);
        held_ = on;
    }
    // Wakes a connection waiting in serve_one before its greeting.
    changed_.notify_all();
}

void smtp_peer::serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The short poll time lets the loop notice the stop flag within about 50 ms when no client
        // connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Counted before serve_one waits on a hold, which is how wait_accepted can see a
            // connection that has had no greeting yet.
            ++accepted_;
        }
        changed_.notify_all();
        // A client that stays silent for 10 seconds makes the read fail, which ends its session
        // and frees the thread for the next connection.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        current_fd_ = fd;
        serve_one(fd);
        // Withdrawn before the close, so the destructor does not pick up a descriptor number that
        // may already belong to something else.
        current_fd_ = -1;
        ::close(fd);
    }
}

void smtp_peer::serve_one(int fd) {
    {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [&] { return !held_ || stop_; });
    }
    session s;
    smtp_line_conn c;
    c.fd = fd;
    auto* ctx = static_cast<SSL_CTX*>(ctx_);
    bool ok = true;
    if (opt_.kind == mode::implicit_tls) {
        ok = c.start_tls(ctx);
        s.tls = ok;
    }
    if (ok) ok = c.write("220 smtp.test ESMTP ready\r\n");
    std::string line;
    std::string pending_auth;  // "PLAIN" while the client's response is awaited
    while (ok && !stop_ && c.read_line(line)) {
        // Recorded before the line is interpreted, with the TLS state at its arrival: the STARTTLS
        // command itself counts as plain. The client's AUTH response is recorded as an entry too.
        s.commands.push_back({line, c.ssl != nullptr});
        if (!pending_auth.empty()) {
            pending_auth.clear();
            const std::string plain = decode64(line);
            // The decoded response is an identity, NUL, user, NUL, password. The identity may be
            // empty and is ignored: for NUL, "u", NUL, "p" the separators are at 0 and 2, giving
            // user "u" and password "p". Fewer than two NULs is answered 501.
            const size_t first = plain.find('\0');
            const size_t second = first == std::string::npos ? first : plain.find('\0', first + 1);
            if (second == std::string::npos) {
                ok = c.write("501 bad response\r\n");
                continue;
            }
            s.auth_user = plain.substr(first + 1, second - first - 1);
            s.auth_password = plain.substr(second + 1);
            ok = c.write(s.auth_user == opt_.user && s.auth_password == opt_.password
                             ? "235 authenticated\r\n"
                             : "535 authentication failed\r\n");
            continue;
        }
        if (starts_with_ci(line, "EHLO")) {
            std::string answer = "250-smtp.test\r\n";
            // Left out once TLS is on, so a second EHLO after the upgrade does not offer it again.
            // The hyphen after 250 marks a line that others follow; the last line has a space.
            if (opt_.kind == mode::starttls && opt_.offer_starttls && !c.ssl) answer += "250-STARTTLS\r\n";
            answer += "250-AUTH PLAIN\r\n250 8BITMIME\r\n";
            ok = c.write(answer);
        } else if (starts_with_ci(line, "HELO")) {
            ok = c.write("250 smtp.test\r\n");
        } else if (starts_with_ci(line, "STARTTLS")) {
            if (opt_.kind != mode::starttls || !opt_.offer_starttls || c.ssl) {
                ok = c.write("502 not here\r\n");
                continue;
            }
            // The 220 must go out in plain text before the handshake starts. If the handshake
            // fails, ok turns false and the session ends.
            ok = c.write("220 go ahead\r\n") && c.start_tls(ctx);
            s.tls = ok;
        } else if (starts_with_ci(line, "AUTH PLAIN")) {
            const std::string rest = line.size() > 10 ? line.substr(11) : std::string();
            if (rest.empty()) {
                pending_auth = "PLAIN";
                ok = c.write("334 \r\n");
                continue;
            }
            // The initial response is handled as if it had come on a line of its own.
            s.commands.back().line = "AUTH PLAIN";
            pending_auth = "PLAIN";
            // Put in front of what is already buffered, so the next read_line returns it and the
            // pending_auth branch decodes it. Both forms of AUTH PLAIN thus share one check and
            // leave the same two entries in the record.
            c.buffer.insert(0, rest + "\r\n");
        } else if (starts_with_ci(line, "MAIL FROM:")) {
            // Kept as sent after the colon, with brackets and parameters: "MAIL FROM:<x> SIZE=9"
            // is stored as "<x> SIZE=9".
            s.mail_from = line.substr(10);
            ok = c.write("250 ok\r\n");
        } else if (starts_with_ci(line, "RCPT TO:")) {
            s.rcpt.push_back(line.substr(8));
            ok = c.write("250 ok\r\n");
        } else if (starts_with_ci(line, "DATA")) {
            if (refuse_data_) {
                ok = c.write("554 5.7.1 refused by the test server\r\n");
                continue;
            }
            ok = c.write("354 go on\r\n");
            std::string data_line;
            while (ok && c.read_line(data_line)) {
                if (data_line == ".") break;
                // A sender doubles a leading dot so that the line is not taken for the end mark;
                // one dot is removed here, turning "..x" back into ".x".
                if (!data_line.empty() && data_line[0] == '.') data_line.erase(0, 1);
                s.data += data_line + "\r\n";
            }
            s.delivered = ok;
            ok = ok && c.write("250 queued\r\n");
        } else if (starts_with_ci(line, "QUIT")) {
            c.write("221 bye\r\n");
            break;
        } else if (starts_with_ci(line, "RSET") || starts_with_ci(line, "NOOP")) {
            ok = c.write("250 ok\r\n");
        } else {
            ok = c.write("502 unknown\r\n");
        }
    }
    {
        // Reached however the dialogue ended, even after a failed TLS handshake, so wait_sessions
        // counts failed connections as well.
        std::lock_guard<std::mutex> g(lock_);
        done_.push_back(std::move(s));
    }
    changed_.notify_all();
}

}  // namespace vlx_test
