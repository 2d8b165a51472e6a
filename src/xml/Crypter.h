#pragma once
// qvCrypter: the Rijndael cipher with a stored key that is normalised to 16, 24 or 32 bytes (short and
// missing keys are completed with the key-fill constant), an all-zero start chain and zero padding.
// Cipher failures never escape: they become "#", an empty text, an unchanged plain string or null.
#include "src/xml/Rijndael.h"
#include "src/xml/xml_string.h"

class qvCrypter : public CRijndael {
public:
    qvCrypter() = default;
    ~qvCrypter() override;

    // The third argument has no effect. True when a usable key schedule is in effect afterwards.
    bool SetKey(const char* key, int blockSize, bool unused = false);
    bool BuildStandardKey();

    // Cipher text of the whole text zero-padded to whole blocks; "#" when no key or nothing to encrypt.
    xml_string Encrypt(int& cipherLength, const xml_string& text, const char* key, int mode, int blockSize);
    // The same for a zero-terminated text: a new[] array of cipherLength bytes, or null.
    char* Encrypt(int& cipherLength, const char* text, const char* key, int mode, int blockSize);
    // Decrypts `length` bytes (rounded up to whole blocks; -1: all of cipher) into plain and returns it.
    xml_string& Decrypt(int length, xml_string& plain, const xml_string& cipher, const char* key, int mode,
                        int blockSize);
    // A new[] zero-terminated array of the rounded length plus one byte, or null; -1: up to the first zero.
    char* Decrypt(int length, const char* cipher, const char* key, int mode, int blockSize);

    static int CryptLength(int length, int blockSize);
    static int CryptLength(const xml_string& text, int blockSize);
    static xml_string DumpString(const xml_string& text, int length, char replacement, int blockSize);

    const std::string& GetStoredKey() const { return m_strKey; }

protected:
    std::string m_strKey;
};
