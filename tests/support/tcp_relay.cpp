/*
 * Pairs each accepted socket with a new one to the target and gives the pair two pump threads, one
 * for each direction. The threads check atomic flags between polls of at most 50 ms, which is how
 * the caller's thread stops, cuts or freezes them. Sockets and pumps are listed under one mutex
 * and stay listed until stop.
 */
#include "tests/support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlx_test {

tcp_relay::~tcp_relay() { stop(); }

bool tcp_relay::start(const std::string& address, int port, int target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    // With port 0 the kernel chooses, so the bound port is read back: port() then gives, say,
    // 40123 and not 0.
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    target_ = target_port;
    stop_.store(false);
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void tcp_relay::stop() {
    // A listener of -1 means not running, so the destructor may follow an explicit stop.
    if (listener_ < 0) return;
    stop_.store(true);
    // The acceptor ends first, so that no socket or pump is added after the shutdown below.
    if (acceptor_.joinable()) acceptor_.join();
    close_all();
    std::vector<std::thread> pumps;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pumps.swap(pumps_);
    }
    // Sockets are closed only after the pumps have ended: a number freed earlier could be reused
    // while a pump still works on it.
    for (std::thread& t : pumps) t.join();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (int s : sockets_) ::close(s);
        sockets_.clear();
    }
    ::close(listener_);
    listener_ = -1;
}

void tcp_relay::close_all() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Shutdown wakes the pumps and ends the connection for both peers, but leaves the descriptors
    // for stop to close.
    for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
}

void tcp_relay::cut() {
    cut_.store(true);
    close_all();
}

void tcp_relay::restore() { cut_.store(false); }

void tcp_relay::freeze() { frozen_.store(true); }

void tcp_relay::accept_loop() {
    while (!stop_.load()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int in = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (in < 0) continue;
        if (cut_.load()) {
            ::close(in);
            continue;
        }
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(target_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(in);
            ::close(out);
            continue;
        }
        ++accepted_;
        std::lock_guard<std::mutex> hold(mutex_);
        sockets_.push_back(in);
        sockets_.push_back(out);
        pumps_.emplace_back([this, in, out] { pump(in, out); });
        pumps_.emplace_back([this, in, out] { pump(out, in); });
    }
}

void tcp_relay::pump(int from, int to) {
    char buf[16384];
    while (!stop_.load()) {
        pollfd p{from, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0) break;
        if (r == 0) continue;
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0) break;
        // Dropped after reading, so the sender's data keeps draining and a close by the peer is
        // still noticed.
        if (frozen_.load()) continue;
        for (ssize_t sent = 0; sent < n;) {
            // send may take only part of the bytes; MSG_NOSIGNAL makes a closed peer an error
            // return instead of a SIGPIPE.
            const ssize_t w = ::send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += w;
        }
    }
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
}

}  // namespace vlx_test
