#pragma once
// qv_crypt_module: the text cipher of everything the base library stores under a key.
// AES-256-CBC from a fixed IV, PKCS #7 filler, Base32 text; the layout is a stored format.
#include <cstdint>

#include "liball/std/gtstring.h"

class qv_crypt_module {
public:
    explicit qv_crypt_module(const gtstring<char>& key);
    virtual ~qv_crypt_module();
    qv_crypt_module(const qv_crypt_module&) = delete;
    qv_crypt_module& operator=(const qv_crypt_module&) = delete;

    bool set_key(const gtstring<char>& key);

    // Encryption: the two-result forms append the cipher text to out.
    gtstring<char> encrypta(const gtstring<char>& text) const;
    bool encrypta2(gtstring<char>& out, const gtstring<char>& text) const;
    gtstring<char> encryptc(const char* text) const;
    bool encryptc2(gtstring<char>& out, const char* text) const;
    gtstring<wchar_t> encryptw(const gtstring<wchar_t>& text) const;
    bool encryptw2(gtstring<wchar_t>& out, const gtstring<wchar_t>& text) const;

    // Decryption never gives partial plaintext: a cut or mangled cipher text or a wrong key that the
    // filler check catches yields an empty result (single-result forms) or false with out untouched.
    gtstring<char> decrypta(const gtstring<char>& cipher) const;
    bool decrypta2(gtstring<char>& out, const gtstring<char>& cipher) const;
    gtstring<char> decryptc(const char* cipher) const;
    bool decryptc2(gtstring<char>& out, const char* cipher) const;
    gtstring<wchar_t> decryptw(const gtstring<wchar_t>& cipher) const;
    bool decryptw2(gtstring<wchar_t>& out, const gtstring<wchar_t>& cipher) const;

    gtstring<char> encrypt(const gtstring<char>& text) const { return encrypta(text); }
    bool encrypt2(gtstring<char>& out, const gtstring<char>& text) const { return encrypta2(out, text); }
    gtstring<char> decrypt(const gtstring<char>& cipher) const { return decrypta(cipher); }
    bool decrypt2(gtstring<char>& out, const gtstring<char>& cipher) const { return decrypta2(out, cipher); }

    // One-shot forms with a temporary module; note the differing parameter orders.
    static gtstring<char> encrypt(const gtstring<char>& key, const gtstring<char>& text);
    static gtstring<char> decrypt(const gtstring<char>& key, const gtstring<char>& cipher);
    static bool encrypt2(gtstring<char>& out, const gtstring<char>& key, const gtstring<char>& text);
    static bool decrypt2(gtstring<char>& out, const gtstring<char>& key, const gtstring<char>& cipher);
    static gtstring<char> encrypta(const gtstring<char>& key, const gtstring<char>& text);
    static gtstring<char> decrypta(const gtstring<char>& key, const gtstring<char>& cipher);
    static gtstring<char> encryptc(const gtstring<char>& key, const char* text);
    static gtstring<char> decryptc(const gtstring<char>& key, const char* cipher);
    static bool encrypta2(const gtstring<char>& key, gtstring<char>& out, const gtstring<char>& text);
    static bool decrypta2(const gtstring<char>& key, gtstring<char>& out, const gtstring<char>& cipher);
    static bool encryptc2(const gtstring<char>& key, gtstring<char>& out, const char* text);
    static bool decryptc2(const gtstring<char>& key, gtstring<char>& out, const char* cipher);
    static gtstring<wchar_t> encryptw(const gtstring<wchar_t>& key, const gtstring<wchar_t>& text);
    static gtstring<wchar_t> decryptw(const gtstring<wchar_t>& key, const gtstring<wchar_t>& cipher);
    static bool encryptw2(const gtstring<wchar_t>& key, gtstring<wchar_t>& out, const gtstring<wchar_t>& text);
    static bool decryptw2(const gtstring<wchar_t>& key, gtstring<wchar_t>& out, const gtstring<wchar_t>& cipher);

    // Demonstration of the cipher primitives on standard output.
    static void test();

private:
    bool encrypt_bytes(std::string& out, const char* data, size_t size) const;
    bool decrypt_bytes(std::string& out, const std::string& cipher) const;

    int32_t key_length_ = 0;
    uint8_t* key_ = nullptr;
    uint8_t* iv_ = nullptr;
};
