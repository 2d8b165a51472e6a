// Peer addresses as text, and whether a text names this machine.
#include "service/net/address_text.h"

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

bool is_loopback(const std::string& a) {
    if (a.size() == 3) return a == "::1";
    if (a.size() == 9 && a == "localhost") return true;
    if (a.size() < 4) return false;
    if (a.starts_with("127.")) return true;
    if (a.size() >= 11 && a.starts_with("::ffff:127.")) return true;
    return a.size() == 39 && a == "0000:0000:0000:0000:0000:0000:0000:0001";
}

}  // namespace net
