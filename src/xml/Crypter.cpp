/*
 * Encrypts and decrypts strings and raw buffers with the CRijndael base. Each such call first goes
 * through SetKey, which settles the stored key and the key schedule, then rounds the length up to
 * whole blocks and ciphers a zero-padded copy, so the caller's input is not changed. The stored
 * key lasts between calls: a null or empty key argument means the one already held, which makes
 * the result depend on earlier calls.
 */
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "src/xml/Crypter.h"
#include "src/xml/KeyFill.h"

qvCrypter::~qvCrypter() {
    // The key text does not outlive the object in freed memory.
    std::fill(m_strKey.begin(), m_strKey.end(), '\0');
}

// Keeps the characters already stored and takes the fill from the same offset on: with 10 stored,
// it appends the fill from its position 10. Only the key text changes here; no schedule is made.
bool qvCrypter::BuildStandardKey() {
    const char* fill = __getMarshalc();
    const size_t fillSize = static_cast<size_t>(__getMarshalcSize());
    if (!fill || m_strKey.size() >= fillSize) return false;
    m_strKey.append(fill + m_strKey.size(), fillSize - m_strKey.size());
    return true;
}

// A given key is cut to the next lower valid size: 40 characters become 32, 30 become 24 and 20
// become 16. A shorter one, say 5 characters, keeps them and takes the fill from position 5 on.
bool qvCrypter::SetKey(const char* key, int blockSize, bool) {
    const char* fill = __getMarshalc();
    const size_t fillSize = fill ? static_cast<size_t>(__getMarshalcSize()) : 0;
    if (key && *key) {
        std::string k(key);
        if (k.size() >= 32) k.resize(32);
        else if (k.size() >= 24) k.resize(24);
        else if (k.size() >= 16) k.resize(16);
        else if (fillSize > k.size()) k.append(fill + k.size(), fillSize - k.size());
        else return false;
        m_strKey = k;
    } else if (fillSize > m_strKey.size()) {
        m_strKey.append(fill + m_strKey.size(), fillSize - m_strKey.size());
    } else {
        return m_strKey.size() >= 16;  // nothing to add: the schedule in effect stays
    }
    if (m_strKey.size() < 16) return false;
    try {
        MakeKey(m_strKey.data(), sm_chain0, static_cast<int>(m_strKey.size()), blockSize);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// With 16-byte blocks, 17 gives (17 + 15) / 16 * 16 = 32, while 16 stays 16. The sum is made in
// long long because a length near INT_MAX would overflow an int.
int qvCrypter::CryptLength(int length, int blockSize) {
    if (length <= 0 || blockSize <= 0) return 0;
    long long rounded = (static_cast<long long>(length) + blockSize - 1) / blockSize * blockSize;
    return rounded > INT_MAX ? 0 : static_cast<int>(rounded);  // beyond an int: nothing can be encrypted
}

int qvCrypter::CryptLength(const xml_string& text, int blockSize) {
    return text.size() > static_cast<size_t>(INT_MAX) ? 0 : CryptLength(static_cast<int>(text.size()), blockSize);
}

xml_string qvCrypter::Encrypt(int& cipherLength, const xml_string& text, const char* key, int mode, int blockSize) {
    if (!SetKey(key, blockSize)) return xml_string("#");
    int n = CryptLength(text, blockSize);
    if (blockSize <= 0 || text.empty() || n == 0) {
        cipherLength = 0;
        return xml_string("#");
    }
    cipherLength = n;
    std::string plain(text.str());
    // The padding carries no mark of the true length: "abc" in a 16-byte block comes back from
    // decryption with 13 zero bytes behind it.
    plain.resize(static_cast<size_t>(n), '\0');
    std::string cipher(static_cast<size_t>(n), '\0');
    try {
        CRijndael::Encrypt(plain.data(), cipher.data(), static_cast<std::uint64_t>(n), mode);
    } catch (const std::exception&) {
        return xml_string();
    }
    return xml_string(std::move(cipher));
}

char* qvCrypter::Encrypt(int& cipherLength, const char* text, const char* key, int mode, int blockSize) {
    if (!text) return nullptr;
    xml_string cipher = Encrypt(cipherLength, xml_string(text), key, mode, blockSize);
    // Failures arrive as "#", one byte, or as an empty text, so a size of at most 1 is no cipher
    // text.
    if (cipher.size() <= 1 || cipher.size() != static_cast<size_t>(cipherLength)) return nullptr;
    char* out = new char[cipher.size()];
    std::memcpy(out, cipher.data(), cipher.size());
    return out;
}

// Without a usable key or a positive length, plain keeps its old content. Otherwise it is resized
// to the rounded length, padding zeros included.
xml_string& qvCrypter::Decrypt(int length, xml_string& plain, const xml_string& cipher, const char* key, int mode,
                               int blockSize) {
    if (!SetKey(key, blockSize)) return plain;
    if (length < 0) length = cipher.size() > static_cast<size_t>(INT_MAX) ? 0 : static_cast<int>(cipher.size());
    int n = CryptLength(length, blockSize);
    if (n == 0) return plain;
    // Bytes missing at the end of a short cipher text count as zero; nothing is read past it.
    std::string input(cipher.data(), std::min(cipher.size(), static_cast<size_t>(n)));
    input.resize(static_cast<size_t>(n), '\0');
    plain.str().assign(static_cast<size_t>(n), '\0');
    try {
        CRijndael::Decrypt(input.data(), plain.str().data(), static_cast<std::uint64_t>(n), mode);
    } catch (const std::exception&) {
    }
    return plain;
}

char* qvCrypter::Decrypt(int length, const char* cipher, const char* key, int mode, int blockSize) {
    if (!cipher || !SetKey(key, blockSize)) return nullptr;
    if (length < 0) length = static_cast<int>(std::min(std::strlen(cipher), static_cast<size_t>(INT_MAX)));
    int n = CryptLength(length, blockSize);
    if (n == 0) return nullptr;
    // Only `length` bytes are read, so the caller's buffer must hold that many; the rest of the
    // last block is zero.
    std::string input(cipher, static_cast<size_t>(length));
    input.resize(static_cast<size_t>(n), '\0');
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(n) + 1]());
    try {
        CRijndael::Decrypt(input.data(), out.get(), static_cast<std::uint64_t>(n), mode);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The caller owns the array and frees it with delete[].
    return out.release();
}

xml_string qvCrypter::DumpString(const xml_string& text, int length, char replacement, int blockSize) {
    std::string copy(text.str());
    // Length 0 means the padded length, which covers the whole text; a negative length replaces
    // nothing.
    if (length == 0) length = CryptLength(text, blockSize);
    for (size_t i = 0; length > 0 && i < copy.size() && i < static_cast<size_t>(length); ++i)
        if (copy[i] == '\0') copy[i] = replacement;
    return xml_string(std::move(copy));
}
