/*
 * Builds the installation's text and hashes texts with a number appended, so equal inputs give
 * equal ids.
 */
#include "src/routing/install.h"

#include "liball/std/fnv1a.h"

namespace routing::install {

std::string fingerprint(const std::string& machine_id, const std::string& user_name, const std::string& folder) {
    // Only the folder is folded: "C:\Data" and "c:/data" give the same text, while machine and
    // user stay as given.
    std::string f = folder;
    for (char& c : f) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\') c = '/';
    }
    return machine_id + "|" + user_name + "|" + f;
}

int64_t derive_id(const std::string& fingerprint, uint64_t seed) {
    return fnv1a_64_low31(fingerprint + "#" + std::to_string(seed));
}

int32_t client_id_for(const std::string& text, int64_t number) {
    return fnv1a_64_low31(text + "#" + std::to_string(number));
}

}  // namespace routing::install
