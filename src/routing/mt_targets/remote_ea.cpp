#include "src/routing/mt_targets/remote_ea.h"

#include <arpa/inet.h>

#include <cstring>

#include "src/config/_config_json.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "liball/std/one_line.h"

namespace routing {

namespace {

// One address as 16 bytes, an IPv4 address in its IPv4-mapped IPv6 form; false when the text is no address.
bool address_bytes(const std::string& text, unsigned char out[16]) {
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        std::memset(out, 0, 10);
        out[10] = out[11] = 0xff;
        std::memcpy(out + 12, &v4, 4);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    std::memcpy(out, &v6, 16);
    return true;
}

std::string trimmed(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string remote_ea_key(const std::string& token) {
    std::string out = "/MTConnection/RemoteEA/";
    for (char c : token) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

bool remote_ea_listed(zorb_local_config_json* config, const std::string& token, const std::string& peer) {
    const std::string key = remote_ea_key(token);
    const std::string listed = config ? config->get_str(key, "").str() : std::string();
    unsigned char seen[16];
    if (!address_bytes(peer, seen)) return false;
    size_t start = 0;
    while (start <= listed.size()) {
        const size_t comma = listed.find(',', start);
        const std::string entry =
            trimmed(listed.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? listed.size() + 1 : comma + 1;
        if (entry.empty()) continue;
        unsigned char allowed[16];
        if (!address_bytes(entry, allowed)) {
            zorbex_log::printa(core::main_log(), 2, "remote_ea_listed", true,
                               "remote EA entry \"%s\" under %s is not an IP address and is ignored", qvstr::one_line(entry),
                               qvstr::one_line(key));
            continue;
        }
        if (std::memcmp(allowed, seen, 16) == 0) return true;
    }
    return false;
}

}  // namespace routing
