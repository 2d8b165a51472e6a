#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>

namespace vlx_test {

namespace {

// Binds 127.0.0.1:port (0: any) and answers the port bound, 0 when the bind fails.
int try_bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    int bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        bound = ntohs(a.sin_port);
    ::close(fd);
    return bound;
}

// The lowest ephemeral port; the kernel's usual default when the setting cannot be read.
int ephemeral_low() {
    int low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return low > 0 ? low : 32768;
}

}  // namespace

int free_loopback_port() {
    constexpr int k_lowest = 10000;
    const int below = ephemeral_low();
    if (below - k_lowest >= 1000) {
        // Test programs run side by side: each draws its own sequence, so that they seldom try the same ports.
        static thread_local std::minstd_rand draw(static_cast<unsigned>(
            ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<int> pick(k_lowest, below - 1);
        for (int attempt = 0; attempt < 64; ++attempt)
            if (const int port = try_bind(pick(draw))) return port;
    }
    return try_bind(0);
}

}  // namespace vlx_test
