// The text cipher over Crypto++: AES-256-CBC, PKCS #7 filler, Base32 text.
#include "liball/std/crypt_qv.h"

#include <cryptopp/aes.h>
#include <cryptopp/base32.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "liball/std/crypt_qv_format.h"

namespace {

// With Boost's default method, invalid sequences are skipped instead of raising an error.
std::string to_utf8(const std::wstring& w) { return boost::locale::conv::utf_to_utf<char>(w); }

std::wstring from_utf8(const std::string& s) { return boost::locale::conv::utf_to_utf<wchar_t>(s); }

// The low byte of each wide character, as the narrow key texts of the wide one-shot forms are made.
gtstring<char> low_bytes(const gtstring<wchar_t>& w) {
    // Keys take one byte per character, unlike the wide texts, which go through UTF-8: U+00E9
    // becomes the single byte 0xE9 here, but two bytes in a text.
    std::string s(w.size(), '\0');
    std::transform(w.str().begin(), w.str().end(), s.begin(), [](wchar_t c) { return static_cast<char>(c & 0xff); });
    return s;
}

// Runs a narrow operation on the UTF-8 form of a wide text; on success out is replaced by its result as wide
// text, on failure out stays as it was.
template <typename F>
bool through_utf8(gtstring<wchar_t>& out, const gtstring<wchar_t>& in, F&& op) {
    try {
        // The operation appends to this empty local, so the wide forms replace out where the
        // narrow two-result forms add to it. An exception from either conversion also ends as
        // false.
        std::string result;
        if (!op(result, to_utf8(in.str()))) return false;
        out = from_utf8(result);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// set_key frees the old buffers first, which works here because both pointers start as null.
qv_crypt_module::qv_crypt_module(const gtstring<char>& key) { set_key(key); }

qv_crypt_module::~qv_crypt_module() {
    delete[] key_;
    delete[] iv_;
}

// Replaces key and IV. The const operations read these buffers without a lock, so the key must not
// be changed while another thread uses the same module.
bool qv_crypt_module::set_key(const gtstring<char>& key) {
    delete[] key_;
    delete[] iv_;
    // Cleared before the allocations below, so that a throwing new does not leave the destructor
    // freeing the old buffers a second time.
    key_ = iv_ = nullptr;
    // 32 bytes select AES-256, and the buffer allocated below must have the same length.
    key_length_ = 32;
    // A 16-character key text sets the first 16 bytes and leaves the fill pattern in the other 16;
    // characters beyond the 32nd have no effect.
    const auto derived = qv_crypt_format::key_from_text(key.str());
    key_ = new uint8_t[32];
    std::copy(derived.begin(), derived.end(), key_);
    iv_ = new uint8_t[16];
    std::copy(qv_crypt_format::fixed_iv().begin(), qv_crypt_format::fixed_iv().end(), iv_);
    return true;
}

// Appends the Base32 cipher text directly to out, so callers that must keep out unchanged on
// failure pass a local string. The filler adds 1 to 16 bytes: an empty text gives one block, or 26
// characters, and a 16-byte text gives two blocks, or 52 characters.
bool qv_crypt_module::encrypt_bytes(std::string& out, const char* data, size_t size) const {
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(key_, key_length_, iv_);
        // The flag true pumps all the data through within the constructor. Each filter owns the
        // one attached to it, so the nested new expressions need no delete; enc is only referenced
        // and must be declared before src. The Base32 alphabet is the Crypto++ default, which
        // differs from that of RFC 4648.
        CryptoPP::StringSource src(
            reinterpret_cast<const CryptoPP::byte*>(data), size, true,
            new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::Base32Encoder(new CryptoPP::StringSink(out))));
        return true;
    } catch (...) {
        return false;
    }
}

// The plaintext lands in a local buffer first, so a failure found at the last block leaves out untouched.
bool qv_crypt_module::decrypt_bytes(std::string& out, const std::string& cipher) const {
    try {
        std::string plain;
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(key_, key_length_, iv_);
        // The decoder passes over characters outside its alphabet, such as line breaks. A byte
        // count that is not a multiple of 16, or a bad filler, raises an exception that becomes
        // false below.
        CryptoPP::StringSource src(cipher, true,
                                   new CryptoPP::Base32Decoder(
                                       new CryptoPP::StreamTransformationFilter(dec, new CryptoPP::StringSink(plain))));
        out += plain;
        return true;
    } catch (...) {
        return false;
    }
}

// The success flag is not passed on; callers that need it use encrypta2. An empty text still
// yields a filler block, so its result is not empty.
gtstring<char> qv_crypt_module::encrypta(const gtstring<char>& text) const {
    std::string out;
    encrypt_bytes(out, text.data(), text.size());
    return out;
}

bool qv_crypt_module::encrypta2(gtstring<char>& out, const gtstring<char>& text) const {
    // The cipher text is collected apart and added only when complete, since encrypt_bytes writes
    // into its argument as it goes.
    std::string cipher;
    if (!encrypt_bytes(cipher, text.data(), text.size())) return false;
    out.str() += cipher;
    return true;
}

gtstring<char> qv_crypt_module::encryptc(const char* text) const {
    std::string out;
    // A null pointer is enciphered as the empty text. The length comes from strlen, so the text
    // ends at its first zero byte; encrypta takes texts that contain such bytes.
    encrypt_bytes(out, text ? text : "", text ? std::strlen(text) : 0);
    return out;
}

bool qv_crypt_module::encryptc2(gtstring<char>& out, const char* text) const {
    std::string cipher;
    if (!encrypt_bytes(cipher, text ? text : "", text ? std::strlen(text) : 0)) return false;
    out.str() += cipher;
    return true;
}

gtstring<wchar_t> qv_crypt_module::encryptw(const gtstring<wchar_t>& text) const {
    // Here an empty text stays empty, whereas encryptw2 and the narrow forms produce a filler
    // block for it.
    if (text.empty()) return gtstring<wchar_t>();
    gtstring<wchar_t> out;
    return encryptw2(out, text) ? out : gtstring<wchar_t>();
}

bool qv_crypt_module::encryptw2(gtstring<wchar_t>& out, const gtstring<wchar_t>& text) const {
    return through_utf8(
        out, text, [this](std::string& r, const std::string& in) { return encrypt_bytes(r, in.data(), in.size()); });
}

gtstring<char> qv_crypt_module::decrypta(const gtstring<char>& cipher) const {
    std::string out;
    // The result flag can be dropped because decrypt_bytes adds to out only after complete
    // success, which leaves it empty on failure.
    decrypt_bytes(out, cipher.str());
    return out;
}

bool qv_crypt_module::decrypta2(gtstring<char>& out, const gtstring<char>& cipher) const {
    // out can be handed over directly, without the local string encrypta2 needs, because
    // decrypt_bytes does its own buffering.
    return decrypt_bytes(out.str(), cipher.str());
}

gtstring<char> qv_crypt_module::decryptc(const char* cipher) const {
    if (!cipher || !*cipher) return gtstring<char>();
    std::string out;
    decrypt_bytes(out, cipher);
    return out;
}

bool qv_crypt_module::decryptc2(gtstring<char>& out, const char* cipher) const {
    // Null or empty input counts as success and adds nothing; the cipher is not run.
    if (!cipher || !*cipher) return true;
    return decrypt_bytes(out.str(), cipher);
}

gtstring<wchar_t> qv_crypt_module::decryptw(const gtstring<wchar_t>& cipher) const {
    if (cipher.empty()) return gtstring<wchar_t>();
    gtstring<wchar_t> out;
    return decryptw2(out, cipher) ? out : gtstring<wchar_t>();
}

bool qv_crypt_module::decryptw2(gtstring<wchar_t>& out, const gtstring<wchar_t>& cipher) const {
    // Returns before the conversion helper would replace out, so the earlier content of out stays
    // in place.
    if (cipher.empty()) return true;
    return through_utf8(out, cipher, [this](std::string& r, const std::string& in) { return decrypt_bytes(r, in); });
}

// The one-shot forms derive the key anew on each call, and the temporary module frees it at the
// end of the statement. For many texts under one key, a kept module saves that work.
gtstring<char> qv_crypt_module::encrypt(const gtstring<char>& key, const gtstring<char>& text) {
    return qv_crypt_module(key).encrypta(text);
}

gtstring<char> qv_crypt_module::decrypt(const gtstring<char>& key, const gtstring<char>& cipher) {
    return qv_crypt_module(key).decrypta(cipher);
}

// Here out comes before the key, while encrypta2 and its relatives below take the key first. Both
// are narrow texts, so the compiler accepts swapped arguments when both are modifiable variables.
bool qv_crypt_module::encrypt2(gtstring<char>& out, const gtstring<char>& key, const gtstring<char>& text) {
    return qv_crypt_module(key).encrypta2(out, text);
}

bool qv_crypt_module::decrypt2(gtstring<char>& out, const gtstring<char>& key, const gtstring<char>& cipher) {
    return qv_crypt_module(key).decrypta2(out, cipher);
}

gtstring<char> qv_crypt_module::encrypta(const gtstring<char>& key, const gtstring<char>& text) {
    return qv_crypt_module(key).encrypta(text);
}

gtstring<char> qv_crypt_module::decrypta(const gtstring<char>& key, const gtstring<char>& cipher) {
    return qv_crypt_module(key).decrypta(cipher);
}

gtstring<char> qv_crypt_module::encryptc(const gtstring<char>& key, const char* text) {
    return qv_crypt_module(key).encryptc(text);
}

gtstring<char> qv_crypt_module::decryptc(const gtstring<char>& key, const char* cipher) {
    return qv_crypt_module(key).decryptc(cipher);
}

bool qv_crypt_module::encrypta2(const gtstring<char>& key, gtstring<char>& out, const gtstring<char>& text) {
    return qv_crypt_module(key).encrypta2(out, text);
}

bool qv_crypt_module::decrypta2(const gtstring<char>& key, gtstring<char>& out, const gtstring<char>& cipher) {
    return qv_crypt_module(key).decrypta2(out, cipher);
}

bool qv_crypt_module::encryptc2(const gtstring<char>& key, gtstring<char>& out, const char* text) {
    return qv_crypt_module(key).encryptc2(out, text);
}

bool qv_crypt_module::decryptc2(const gtstring<char>& key, gtstring<char>& out, const char* cipher) {
    return qv_crypt_module(key).decryptc2(out, cipher);
}

// The wide one-shot forms reduce the key to low bytes, so for characters up to U+00FF the key
// equals the narrow one with the same byte values.
gtstring<wchar_t> qv_crypt_module::encryptw(const gtstring<wchar_t>& key, const gtstring<wchar_t>& text) {
    return qv_crypt_module(low_bytes(key)).encryptw(text);
}

gtstring<wchar_t> qv_crypt_module::decryptw(const gtstring<wchar_t>& key, const gtstring<wchar_t>& cipher) {
    return qv_crypt_module(low_bytes(key)).decryptw(cipher);
}

bool qv_crypt_module::encryptw2(const gtstring<wchar_t>& key, gtstring<wchar_t>& out, const gtstring<wchar_t>& text) {
    return qv_crypt_module(low_bytes(key)).encryptw2(out, text);
}

bool qv_crypt_module::decryptw2(const gtstring<wchar_t>& key, gtstring<wchar_t>& out, const gtstring<wchar_t>& cipher) {
    return qv_crypt_module(low_bytes(key)).decryptw2(out, cipher);
}

// Runs one text through encryption and decryption with its own 16-byte key, independent of set_key
// and the stored format, and without Base32.
void qv_crypt_module::test() {
    // AES-128 key and IV of this demonstration only.
    const CryptoPP::byte key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                    0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const CryptoPP::byte iv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const std::string plain = "Now is the time for all good men to come to the aide...";
    std::cout << "Plain Text (" << plain.size() << " bytes)" << std::endl << plain << std::endl << std::endl;

    std::string cipher, decrypted;
    try {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(key, sizeof key, iv);
        // The closing zero byte is enciphered as well: 55 characters plus 1 make 56 bytes, which
        // the filler extends to 64.
        CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(plain.c_str()), plain.size() + 1, true,
                               new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::StringSink(cipher)));
        std::cout << "Cipher Text (" << cipher.size() << " bytes)" << std::endl;
        // Unsigned, so that a byte such as 0x80 prints as 80 and not as a sign-extended integer.
        for (unsigned char c : cipher) std::cout << "0x" << std::hex << static_cast<int>(c) << ' ';
        std::cout << std::endl << std::endl;

        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption dec(key, sizeof key, iv);
        CryptoPP::StringSource(cipher, true,
                               new CryptoPP::StreamTransformationFilter(dec, new CryptoPP::StringSink(decrypted)));
        std::cout << "Decrypted Text: " << std::endl;
        // Written by length because the decrypted data includes the zero byte.
        std::cout.write(decrypted.data(), static_cast<std::streamsize>(decrypted.size()));
        std::cout << std::endl << std::endl;
    } catch (...) {
        // a demonstration only; nothing to report
    }
}
