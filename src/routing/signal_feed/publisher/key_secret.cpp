/*
 * Makes the text forms of access-key secrets: drawn random bytes and SHA-256 digests both go
 * through one hex routine, so a freshly hashed secret can be compared with a stored hash character
 * by character.
 */
#include "src/routing/signal_feed/publisher/key_secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace routing::signal_output {

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // The byte 0x3a becomes '3' and then 'a'.
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string sha256_hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
    return hex(md, len);
}

bool draw_secret(std::string& out) {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    out = hex(bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}

bool same_digest(const std::string& a, const std::string& b) {
    // The lengths must match first, because the comparison reads a.size() bytes from both texts.
    if (a.empty() || a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace routing::signal_output
