// Message digests over Crypto++.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "liball/std/hash_qv.h"

#include <cryptopp/md2.h>
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/tiger.h>
#include <cryptopp/whrlpool.h>

#include <boost/locale/encoding_utf.hpp>

#include <cstring>

namespace {

// Computes message digests of text that may arrive in several pieces. create chooses the algorithm
// by number, with SHA-256 for unknown numbers, and allocates a buffer of its digest size.
// from_string feeds the hash, and CreateHash finishes it into that buffer for get_hash and
// to_hex_string. Each of these three calls ends the message, so a second one without new text
// yields the digest of empty input.
CryptoPP::HashTransformation* make_hash(unsigned kind) {
    switch (kind) {
        case 0: return new CryptoPP::SHA1;
        case 1: return new CryptoPP::SHA256;
        case 2: return new CryptoPP::SHA512;
        case 3: return new CryptoPP::SHA224;
        case 4: return new CryptoPP::SHA384;
        case 5: return new CryptoPP::Weak::MD2;
        case 6: return new CryptoPP::Weak::MD4;
        case 7: return new CryptoPP::Weak::MD5;
        case 8: return new CryptoPP::Tiger;
        case 9: return new CryptoPP::Whirlpool;
        case 10: return new CryptoPP::RIPEMD160;
        case 11: return new CryptoPP::RIPEMD320;
        case 12: return new CryptoPP::RIPEMD128;
        case 13: return new CryptoPP::RIPEMD256;
        default: return new CryptoPP::SHA256;
    }
}

}  // namespace

qv_hash_module::qv_hash_module(unsigned kind) { create(kind); }

qv_hash_module::~qv_hash_module() { cleanup(); }

void qv_hash_module::create(unsigned kind) {
    // The constructor comes through here too, so the pointer members must already be null or valid
    // before create runs.
    cleanup();
    CryptoPP::HashTransformation* h = make_hash(kind);
    // Until hash_ takes it over, h has no other owner and must be deleted by hand if the buffer
    // cannot be allocated.
    try {
        digest_ = new uint8_t[h->DigestSize()];
    } catch (...) {
        delete h;
        throw;
    }
    hash_ = h;
    digest_size_ = h->DigestSize();
}

void qv_hash_module::cleanup() {
    delete hash_;
    delete[] digest_;
    // Nulling the members makes a repeated cleanup harmless and marks the object as having no
    // hash, which the other methods test for.
    hash_ = nullptr;
    digest_ = nullptr;
    digest_size_ = 0;
}

bool qv_hash_module::from_string(const gtstring<char>& text) {
    if (!hash_) return false;
    // Hashes up to the first null character, without the null. Calls add up: "ab" and then "c"
    // count as "abc".
    hash_->Update(reinterpret_cast<const CryptoPP::byte*>(text.c_str()), std::strlen(text.c_str()));
    return true;
}

bool qv_hash_module::from_stringw(const gtstring<wchar_t>& text) {
    if (!hash_) return false;
    // Hashes the UTF-8 form, unlike sha1w, so the two differ for characters above 0x7F.
    return from_string(gtstring<char>(boost::locale::conv::utf_to_utf<char>(text.str())));
}

bool qv_hash_module::CreateHash() {
    if (!hash_) return false;
    hash_->Final(digest_);  // Final restarts the hash
    return true;
}

// The pointer refers to the object's own buffer: the next digest overwrites it, and create or the
// destructor frees it.
const uint8_t* qv_hash_module::get_hash() { return CreateHash() ? digest_ : nullptr; }

gtstring<char> qv_hash_module::to_hex_string() {
    if (!CreateHash()) return gtstring<char>();
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest_size_ * 2);
    for (size_t i = 0; i < digest_size_; ++i) {
        // The high four bits come first, so the byte 0xA7 becomes "a7".
        out += digits[digest_[i] >> 4];
        out += digits[digest_[i] & 15];
    }
    return out;
}

gtstring<char> qv_hash_module::sha1a(const gtstring<char>& text) {
    // Kind 0 is SHA-1, whose 20 bytes give 40 hex digits.
    qv_hash_module h(0);
    h.from_string(text);
    return h.to_hex_string();
}

gtstring<char> qv_hash_module::sha1(const gtstring<char>& text) { return sha1a(text); }

// The wide text is narrowed by the low byte of each character (not UTF-8), as its callers expect.
gtstring<wchar_t> qv_hash_module::sha1w(const gtstring<wchar_t>& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text.str()) narrow += static_cast<char>(c & 0xff);
    const std::string hex = sha1a(narrow).str();
    // The hex digits are plain ASCII, so widening them one by one keeps them exact.
    return std::wstring(hex.begin(), hex.end());
}
