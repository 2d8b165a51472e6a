/*
 * Drives a blocking TCP socket with time limits set by poll. Received bytes gather in pending_,
 * from which the readers cut what they need, leaving the rest for the next call. Each reader fixes
 * its deadline once, so several small reads share one time limit. closed_within goes straight to
 * the socket and leaves pending_ alone.
 */
#include "tests/service/net/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace nettest {

raw_peer::raw_peer(int port, const std::string& host) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    // A colon marks an IPv6 literal. Text that does not parse returns before a socket exists, so
    // fd_ stays -1 and ok() is false.
    if (host.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) return;
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return;
        len = sizeof(sockaddr_in);
    }
    fd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

raw_peer::~raw_peer() {
    if (fd_ >= 0) ::close(fd_);
}

bool raw_peer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test process. The kernel may take only part of the bytes, so the loop goes on
        // with the rest.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool raw_peer::fill(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A negative time-out would make poll wait forever, so a passed deadline must end here.
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string raw_peer::read_until(std::string_view marker, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        // The search covers all of pending_ each time, which also finds a marker split across two
        // reads.
        const std::size_t at = pending_.find(marker);
        if (at != std::string::npos) {
            std::string out = pending_.substr(0, at + marker.size());
            pending_.erase(0, at + marker.size());
            return out;
        }
        if (!fill(until)) return {};
    }
}

long content_length(const std::string& head) {
    const std::string key = "\r\nContent-Length: ";
    const std::size_t at = head.find(key);
    // The match is case-sensitive, and stol stops at the line's end: "Content-Length: 7" gives 7.
    return at == std::string::npos ? -1 : std::stol(head.substr(at + key.size()));
}

std::string raw_peer::read_answer(std::chrono::milliseconds within, bool to_head) {
    const auto until = std::chrono::steady_clock::now() + within;
    std::string head = read_until("\r\n\r\n", within);
    if (head.empty() || to_head) return head;
    const long n = content_length(head);
    // Without a body to wait for, the head is the whole answer. Bytes that followed it stay in
    // pending_.
    if (n <= 0) return head;
    while (pending_.size() < static_cast<std::size_t>(n))
        if (!fill(until)) return {};
    head += pending_.substr(0, static_cast<std::size_t>(n));
    pending_.erase(0, static_cast<std::size_t>(n));
    return head;
}

bool raw_peer::closed_within(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[65536];
        // Zero is the end of the stream and a negative result an error such as a reset; both count
        // as closed.
        if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
}

std::string raw_peer::upgrade(const std::string& path, std::chrono::milliseconds within) {
    send("GET " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return read_answer(within);
}

}  // namespace nettest
