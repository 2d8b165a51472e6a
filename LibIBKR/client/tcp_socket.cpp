/*
 * Opens TCP connections and does the basic waiting and writing on them. connect_tcp resolves the
 * host and lets connect_one try the addresses in turn until one answers. The descriptor it returns
 * belongs to the caller, who must close it; those of failed attempts are closed here.
 */
#include "LibIBKR/client/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tws::net {

namespace {

// Starts the connect on a non-blocking socket so that poll can limit the wait, which a blocking
// connect would leave to the kernel.
int connect_one(const addrinfo* ai, int timeout_ms, std::string& error) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        int n = 0;
        do {
            n = ::poll(&p, 1, timeout_ms);
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            error = "connect timed out";
            ::close(fd);
            return -1;
        }
        // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (n < 0 || soerr != 0) {
            error = std::strerror(n < 0 ? errno : soerr);
            ::close(fd);
            return -1;
        }
    }
    // Back to blocking mode: write_all would take EAGAIN from a full send buffer for a lost
    // connection.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Without this, small requests could be held back to be merged with later ones.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

int connect_tcp(const std::string& host, int port, int timeout_ms, std::string& error) {
    if (port <= 0 || port > 65535) {
        error = "invalid port " + std::to_string(port);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string h = host.empty() ? "127.0.0.1" : host;
    int rc = ::getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        error = std::string("cannot resolve ") + h + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // After a failed address and then a good one, error still holds the old text, so callers must
    // judge by the descriptor.
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, timeout_ms, error);
    ::freeaddrinfo(list);
    return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send may accept only part of the data; the loop goes on with the rest.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    // A signal counts as a time-out, so the caller just waits again.
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n > 0 ? 1 : 0;
}

}  // namespace tws::net
