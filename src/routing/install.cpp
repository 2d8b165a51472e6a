#include "src/routing/install.h"

#include "liball/std/fnv1a.h"

namespace routing::install {

std::string fingerprint(const std::string& machine_id, const std::string& user_name, const std::string& folder) {
    std::string f = folder;
    for (char& c : f) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\') c = '/';
    }
    return machine_id + "|" + user_name + "|" + f;
}

int64_t derive_id(const std::string& fingerprint, uint64_t seed) {
    const auto id = static_cast<int64_t>(fnv1a_64(fingerprint + "#" + std::to_string(seed)) & 0x7fffffffULL);
    return id == 0 ? 1 : id;
}

}  // namespace routing::install
