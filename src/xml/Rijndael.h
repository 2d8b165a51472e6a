#pragma once
// The Rijndael block cipher: keys of 16, 24 or 32 bytes, blocks of 16, 24 or 32 bytes (16-byte blocks are
// AES), over whole blocks in ECB, CBC or CFB mode. Failures throw std::runtime_error.
#include <cstdint>

class CRijndael {
public:
    enum { ECB = 0, CBC = 1, CFB = 2 };

    CRijndael();
    CRijndael(const CRijndael&) = delete;
    CRijndael& operator=(const CRijndael&) = delete;
    virtual ~CRijndael();

    // Builds the key schedule; chain holds at least blockSize bytes and starts both chain blocks.
    void MakeKey(const char* key, const char* chain, int keyLength, int blockSize);
    void EncryptBlock(const char* in, char* result);
    void DecryptBlock(const char* in, char* result);
    // n bytes (a non-zero multiple of the block size) from in to result, which are separate buffers.
    void Encrypt(const char* in, char* result, std::uint64_t n, int mode);
    void Decrypt(const char* in, char* result, std::uint64_t n, int mode);

    int GetKeyLength() const { return m_keylength; }
    int GetBlockSize() const { return m_blockSize; }
    int GetRounds() const { return m_iROUNDS; }

    static const char* sm_chain0;
    static const char* sm_szErrorMsg1;
    static const char* sm_szErrorMsg2;

protected:
    // 16-byte blocks through OpenSSL's AES.
    void DefEncryptBlock(const char* in, char* result);
    void DefDecryptBlock(const char* in, char* result);
    // The table-free general path, for every block size (used for 24 and 32).
    void GenEncryptBlock(const char* in, char* result);
    void GenDecryptBlock(const char* in, char* result);
    void CheckReady(std::uint64_t n) const;

    bool m_bKeyInit;
    // Round keys as words, round r in row r (rounds + 1 rows of blockSize / 4 words).
    std::uint32_t m_Ke[15][8];
    int m_keylength;
    int m_blockSize;
    int m_iROUNDS;
    char m_chain0[32];
    char m_chain[32];
    // OpenSSL AES contexts used for 16-byte blocks (opaque here to keep the header light).
    void* m_pEncryptAes;
    void* m_pDecryptAes;
};
