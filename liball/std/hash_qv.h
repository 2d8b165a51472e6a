#pragma once
// qv_hash_module: a message digest of a chosen kind, as bytes or lower-case hexadecimal text.
#include <cstdint>

#include "liball/std/gtstring.h"

namespace CryptoPP {
class HashTransformation;
}

class qv_hash_module {
public:
    // Kinds: 0 SHA-1, 1 SHA-256, 2 SHA-512, 3 SHA-224, 4 SHA-384, 5 MD2, 6 MD4, 7 MD5, 8 Tiger, 9 Whirlpool,
    // 10 RIPEMD-160, 11 RIPEMD-320, 12 RIPEMD-128, 13 RIPEMD-256; any other kind is SHA-256.
    explicit qv_hash_module(unsigned kind);
    virtual ~qv_hash_module();
    qv_hash_module(const qv_hash_module&) = delete;
    qv_hash_module& operator=(const qv_hash_module&) = delete;

    void create(unsigned kind);
    void cleanup();

    // Feed the text up to its first zero byte; false when there is no hash object.
    bool from_string(const gtstring<char>& text);
    bool from_stringw(const gtstring<wchar_t>& text);  // its UTF-8 form

    // Each finishes the digest and restarts the hash, so the next text starts a new digest.
    bool CreateHash();
    const uint8_t* get_hash();
    gtstring<char> to_hex_string();

    size_t digest_size() const { return digest_size_; }

    static gtstring<char> sha1a(const gtstring<char>& text);
    static gtstring<char> sha1(const gtstring<char>& text);
    static gtstring<wchar_t> sha1w(const gtstring<wchar_t>& text);

private:
    CryptoPP::HashTransformation* hash_ = nullptr;
    uint8_t* digest_ = nullptr;
    size_t digest_size_ = 0;
};
