// The cryptographic primitives of the web users: random hex, the PBKDF2 hash and the constant-time check.
// PBKDF2 is Crypto++'s: OpenSSL's copies a digest context, with an allocation, on every one of the 210,000 rounds;
// Crypto++ keeps its state, so a sign-in costs about half the CPU, and a tenth of it in a build whose allocator
// is slow (the sanitizers'), where a loaded machine made a sign-in take half a minute. The hash is the same.
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

#include "service/web_auth.h"

namespace web {
namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";

std::string to_hex(const unsigned char* bytes, std::size_t n) {
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += k_hex_digits[bytes[i] >> 4];
        out += k_hex_digits[bytes[i] & 0xf];
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Records from a file may carry any salt text: one that is not hex in every pair counts as no salt, so the record
// still checks the same way every time.
std::vector<unsigned char> salt_bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

}  // namespace

std::string auth::random_hex(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) return {};
    return to_hex(bytes.data(), n);
}

std::string auth::hash_hex(const std::string& password, const std::string& salt_hex, int32_t iterations) {
    const std::vector<unsigned char> salt = salt_bytes(salt_hex);
    static const CryptoPP::byte no_salt = 0;
    CryptoPP::byte out[32];
    if (iterations <= 0) return {};
    try {
        CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
        kdf.DeriveKey(out, sizeof out, 0, reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                      salt.empty() ? &no_salt : salt.data(), salt.size(), static_cast<unsigned int>(iterations));
    } catch (const CryptoPP::Exception&) {
        return {};
    }
    return to_hex(out, sizeof out);
}

bool auth::check(const user_rec& rec, const std::string& password) {
    const std::string h = hash_hex(password, rec.salt, rec.iter);
    return !h.empty() && h.size() == rec.hash.size() && CRYPTO_memcmp(h.data(), rec.hash.data(), h.size()) == 0;
}

}  // namespace web
