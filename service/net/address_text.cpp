// Peer addresses as text, and whether a text names this machine.
#include "service/net/address_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "service/net/endpoint.h"

namespace net {

std::string peer_text(const std::array<unsigned char, 4>& v4) {
    std::string s;
    for (std::size_t i = 0; i < v4.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(v4[i]);
    }
    return s;
}

std::string peer_text(const std::array<unsigned char, 16>& v6) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(39);
    for (std::size_t i = 0; i < v6.size(); ++i) {
        if (i && i % 2 == 0) s += ':';
        s += digits[v6[i] >> 4];
        s += digits[v6[i] & 0xf];
    }
    return s;
}

// A host name is never judged by its look: "127.example.com" is a name anyone can register, so only "localhost"
// and texts that parse as an address literal count.
bool is_loopback(const std::string& a) {
    if (a == "localhost") return true;
    if (a.find('\0') != std::string::npos) return false;
    const bool bracketed = a.size() >= 2 && a.front() == '[' && a.back() == ']';
    const std::string t = bracketed ? a.substr(1, a.size() - 2) : a;
    in_addr v4{};
    if (!bracketed && inet_pton(AF_INET, t.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    // The mapped form counts only as "::ffff:" and a dotted loopback address; the written-out mapped text that a
    // listener on every interface gives for an IPv4 peer stays what it is, a mapped address and not ::1.
    if (t.starts_with("::ffff:")) return inet_pton(AF_INET, t.c_str() + 7, &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, t.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace net
