#include "src/clients/email_address.h"

#include <cstring>

namespace routing::subscription {

bool email_ok(const std::string& address) {
    if (address.size() < 5 || address.size() > 254) return false;
    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
    const std::string domain = address.substr(at + 1);
    if (domain.size() < 3 || domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.')
        return false;
    for (unsigned char c : address) {
        if (c < 0x21 || c == 0x7F) return false;
        // Bytes from 0x80 up skip this test, which lets UTF-8 addresses through.
        if (c < 0x80 && std::strchr("\",;<>", c) != nullptr) return false;
    }
    return true;
}

}  // namespace routing::subscription
