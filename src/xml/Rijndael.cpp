/*
 * Encrypts and decrypts whole blocks, with the chaining state kept in the object. MakeKey has to
 * run first: it sets the block size, round count, round keys and starting chain, and for 16-byte
 * blocks also a pair of OpenSSL contexts. Encrypt and Decrypt then walk the buffer, apply the
 * mode, and pass single blocks to EncryptBlock or DecryptBlock, which choose between OpenSSL and
 * the matrix code by block size. In CBC and CFB the chain runs on from one call to the next and is
 * shared by both directions, so a new message or a change of direction needs another MakeKey.
 */
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "src/xml/Rijndael.h"

namespace {

// As long as the largest block, because MakeKey copies blockSize bytes from the default chain when
// the caller gives none.
const char kZeros[32] = {};

// Doubles x in the cipher's byte field: when the top bit is shifted out, 0x1B is folded back in.
// So 0x57 gives 0xAE, and 0x80 gives 0x1B.
std::uint8_t XTime(std::uint8_t x) { return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication where adding is XOR: each set bit of b adds a, which doubles at
// every step. Mul(2, 9) uses bits 1 and 8, so 0x02 ^ 0x10 = 0x12.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// The S-box and its inverse, derived once from the field arithmetic that defines them.
struct Boxes {
    std::array<std::uint8_t, 256> s{}, si{};
    Boxes() {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t inv = 0;
            // The inverse is found by trying every y. Zero has none, so the test on x skips the
            // search and leaves inv at 0.
            for (int y = 1; y < 256 && x; ++y)
                if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inv = static_cast<std::uint8_t>(y);
                    break;
                }
            // XORs the inverse and its four left rotations into 0x63. For x = 1 that is 0x1F ^
            // 0x63 = 0x7C; for x = 0 it is 0x63 itself.
            std::uint8_t b = inv, out = 0x63;
            for (int i = 0; i < 5; ++i) {
                out ^= b;
                b = static_cast<std::uint8_t>((b << 1) | (b >> 7));
            }
            s[static_cast<size_t>(x)] = out;
            si[out] = static_cast<std::uint8_t>(x);
        }
    }
};

const Boxes& Tables() {
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static const Boxes boxes;
    return boxes;
}

std::uint32_t SubWord(std::uint32_t w) {
    const auto& s = Tables().s;
    return (std::uint32_t{s[w >> 24]} << 24) | (std::uint32_t{s[(w >> 16) & 0xFF]} << 16) |
           (std::uint32_t{s[(w >> 8) & 0xFF]} << 8) | s[w & 0xFF];
}

// Row-shift offsets of rows 1 to 3 by block size (4, 6 or 8 columns).
int Shift(int nb, int row) {
    // Row 0 stays in place. Eight columns move rows 2 and 3 one step further than the smaller
    // blocks do.
    static const int offsets[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3, 4}};
    return offsets[nb == 4 ? 0 : nb == 6 ? 1 : 2][row];
}

// The state is a 4 x Nb byte matrix filled column by column; round keys are big-endian words per column.
void LoadState(std::uint8_t st[4][8], const char* in, int nb) {
    // Byte 4 * c + r goes to row r, column c, so byte 5 lands in row 1 of column 1. StoreState
    // must use the same order.
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r) st[r][c] = static_cast<std::uint8_t>(in[4 * c + r]);
}

void StoreState(const std::uint8_t st[4][8], char* out, int nb) {
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<char>(st[r][c]);
}

void AddRoundKey(std::uint8_t st[4][8], const std::uint32_t* key, int nb) {
    // Row 0 takes the top byte of the word (shift 24) and row 3 the lowest (shift 0). XOR undoes
    // itself, so both directions use this function.
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r) st[r][c] ^= static_cast<std::uint8_t>(key[c] >> (24 - 8 * r));
}

const EVP_CIPHER* AesEcb(int keyLength) {
    // Whatever is not 16 or 24 counts as 32 here; MakeKey has refused other lengths before the
    // call.
    return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Works on null too, since EVP_CIPHER_CTX_free ignores it, and nulls the caller's pointer so that
// a second call does no harm.
void FreeContext(void*& context) {
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context));
    context = nullptr;
}

}  // namespace

const char* CRijndael::sm_chain0 = kZeros;
const char* CRijndael::sm_szErrorMsg1 = "Object not Initialized";
const char* CRijndael::sm_szErrorMsg2 = "Data not multiple of Block Size";

CRijndael::CRijndael()
    : m_bKeyInit(false),
      m_Ke{},
      m_keylength(0),
      m_blockSize(0),
      m_iROUNDS(0),
      m_chain0{},
      m_chain{},
      m_pEncryptAes(nullptr),
      m_pDecryptAes(nullptr) {}

CRijndael::~CRijndael() {
    FreeContext(m_pEncryptAes);
    FreeContext(m_pDecryptAes);
}

void CRijndael::MakeKey(const char* key, const char* chain, int keyLength, int blockSize) {
    if (!key) throw std::runtime_error("Empty key");
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) throw std::runtime_error("Incorrect key length");
    if (blockSize != 16 && blockSize != 24 && blockSize != 32) throw std::runtime_error("Incorrect block length");
    if (!chain) chain = sm_chain0;

    // The AES contexts are made first, so that a failure leaves the earlier state as it was.
    void* encrypt = nullptr;
    void* decrypt = nullptr;
    if (blockSize == 16) {
        EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
        const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
        // Padding is turned off because a decrypting context with padding holds back the last
        // block, while each call here must give its 16 bytes at once.
        bool ok = e && d && EVP_EncryptInit_ex(e, AesEcb(keyLength), nullptr, k, nullptr) == 1 &&
                  EVP_DecryptInit_ex(d, AesEcb(keyLength), nullptr, k, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(e, 0) == 1 && EVP_CIPHER_CTX_set_padding(d, 0) == 1;
        encrypt = e;
        decrypt = d;
        if (!ok) {
            FreeContext(encrypt);
            FreeContext(decrypt);
            throw std::runtime_error("AES key set-up failed");
        }
    }
    // Nothing below throws, so the old contexts can go now. For 24- and 32-byte blocks both
    // pointers become null.
    FreeContext(m_pEncryptAes);
    FreeContext(m_pDecryptAes);
    m_pEncryptAes = encrypt;
    m_pDecryptAes = decrypt;

    m_keylength = keyLength;
    m_blockSize = blockSize;
    std::memset(m_chain0, 0, sizeof m_chain0);
    std::memcpy(m_chain0, chain, static_cast<size_t>(blockSize));
    std::memcpy(m_chain, m_chain0, sizeof m_chain);
    // The longer of key and block decides: a 16-byte key with 24-byte blocks gives 12 rounds.
    m_iROUNDS = (keyLength == 32 || blockSize == 32) ? 14 : (keyLength == 24 || blockSize == 24) ? 12 : 10;

    // Key schedule: words read big-endian, a round constant every Nk words, the extra S-box step for Nk = 8.
    const int nk = keyLength / 4, nb = blockSize / 4, total = nb * (m_iROUNDS + 1);
    // Room for the largest case: 14 rounds need 15 round keys, of 8 words each for 32-byte blocks.
    std::uint32_t w[15 * 8];
    for (int i = 0; i < nk; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(key) + 4 * i;
        w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    // Doubled after each use: 1, 2, 4 and so on up to 0x80, then 0x1B.
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // The word is rotated left by one byte before the S-box, and the constant touches only
            // its top byte.
            t = SubWord((t << 8) | (t >> 24)) ^ (std::uint32_t{rcon} << 24);
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (int r = 0; r <= m_iROUNDS; ++r)
        for (int j = 0; j < nb; ++j) m_Ke[r][j] = w[r * nb + j];
    m_bKeyInit = true;
}

void CRijndael::DefEncryptBlock(const char* in, char* result) {
    int n = 0;
    EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(m_pEncryptAes), reinterpret_cast<unsigned char*>(result), &n,
                      reinterpret_cast<const unsigned char*>(in), 16);
}

void CRijndael::DefDecryptBlock(const char* in, char* result) {
    int n = 0;
    EVP_DecryptUpdate(static_cast<EVP_CIPHER_CTX*>(m_pDecryptAes), reinterpret_cast<unsigned char*>(result), &n,
                      reinterpret_cast<const unsigned char*>(in), 16);
}

// The key test must come first: before MakeKey the block size is 0, and the remainder below would
// divide by zero.
void CRijndael::CheckReady(std::uint64_t n) const {
    if (!m_bKeyInit) throw std::runtime_error(sm_szErrorMsg1);
    if (n == 0 || n % static_cast<std::uint64_t>(m_blockSize) != 0) throw std::runtime_error(sm_szErrorMsg2);
}

// Handles one block without touching the chain, so the modes can build on it.
void CRijndael::EncryptBlock(const char* in, char* result) {
    if (!m_bKeyInit) throw std::runtime_error(sm_szErrorMsg1);
    if (m_blockSize == 16) return DefEncryptBlock(in, result);
    GenEncryptBlock(in, result);
}

void CRijndael::DecryptBlock(const char* in, char* result) {
    if (!m_bKeyInit) throw std::runtime_error(sm_szErrorMsg1);
    if (m_blockSize == 16) return DefDecryptBlock(in, result);
    GenDecryptBlock(in, result);
}

// The general path for every block size: the state is a 4 x Nb byte matrix, column by column.
void CRijndael::GenEncryptBlock(const char* in, char* result) {
    const auto& s = Tables().s;
    const int nb = m_blockSize / 4;
    std::uint8_t st[4][8], tmp[8];
    auto addKey = [&](int round) { AddRoundKey(st, m_Ke[round], nb); };
    LoadState(st, in, nb);
    addKey(0);
    for (int round = 1; round <= m_iROUNDS; ++round) {
        for (int r = 0; r < 4; ++r) {
            // Substitution and row shift in one step. The row is collected in tmp because writing
            // in place would overwrite bytes still to be read.
            for (int c = 0; c < nb; ++c) tmp[c] = s[st[r][(c + Shift(nb, r)) % nb]];
            std::memcpy(st[r], tmp, static_cast<size_t>(nb));
        }
        // The last round leaves out the column mix, as the cipher defines it.
        if (round != m_iROUNDS) {
            for (int c = 0; c < nb; ++c) {
                std::uint8_t a0 = st[0][c], a1 = st[1][c], a2 = st[2][c], a3 = st[3][c];
                // Each new byte is 2, 3, 1 and 1 times the old ones, with 3a written as XTime(a) ^
                // a. All four old bytes are copied first because every row needs them.
                st[0][c] = static_cast<std::uint8_t>(XTime(a0) ^ XTime(a1) ^ a1 ^ a2 ^ a3);
                st[1][c] = static_cast<std::uint8_t>(a0 ^ XTime(a1) ^ XTime(a2) ^ a2 ^ a3);
                st[2][c] = static_cast<std::uint8_t>(a0 ^ a1 ^ XTime(a2) ^ XTime(a3) ^ a3);
                st[3][c] = static_cast<std::uint8_t>(XTime(a0) ^ a0 ^ a1 ^ a2 ^ XTime(a3));
            }
        }
        addKey(round);
    }
    StoreState(st, result, nb);
}

void CRijndael::GenDecryptBlock(const char* in, char* result) {
    const auto& si = Tables().si;
    const int nb = m_blockSize / 4;
    std::uint8_t st[4][8], tmp[8];
    auto addKey = [&](int round) { AddRoundKey(st, m_Ke[round], nb); };
    LoadState(st, in, nb);
    addKey(m_iROUNDS);
    // Runs the encryption steps backwards, from the last round key down to key 0. The column mix
    // is undone after the key is removed, and not in round 0, since encryption mixes nothing
    // before its first round.
    for (int round = m_iROUNDS - 1; round >= 0; --round) {
        for (int r = 0; r < 4; ++r) {
            // Writes to the shifted column where encryption read from it, which moves the row
            // back.
            for (int c = 0; c < nb; ++c) tmp[(c + Shift(nb, r)) % nb] = si[st[r][c]];
            std::memcpy(st[r], tmp, static_cast<size_t>(nb));
        }
        addKey(round);
        if (round != 0) {
            for (int c = 0; c < nb; ++c) {
                std::uint8_t a0 = st[0][c], a1 = st[1][c], a2 = st[2][c], a3 = st[3][c];
                // The factors 14, 11, 13 and 9 invert the mix by 2, 3, 1 and 1.
                st[0][c] = static_cast<std::uint8_t>(Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9));
                st[1][c] = static_cast<std::uint8_t>(Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13));
                st[2][c] = static_cast<std::uint8_t>(Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11));
                st[3][c] = static_cast<std::uint8_t>(Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14));
            }
        }
    }
    StoreState(st, result, nb);
}

void CRijndael::Encrypt(const char* in, char* result, std::uint64_t n, int mode) {
    CheckReady(n);
    const size_t bs = static_cast<size_t>(m_blockSize);
    char block[32];
    for (std::uint64_t i = 0; i < n; i += bs) {
        const char* src = in + i;
        char* dst = result + i;
        if (mode == CBC) {
            // The chain doubles as the cipher input, then takes the ciphertext for the next block.
            for (size_t j = 0; j < bs; ++j) m_chain[j] = static_cast<char>(m_chain[j] ^ src[j]);
            EncryptBlock(m_chain, dst);
            std::memcpy(m_chain, dst, bs);
        } else if (mode == CFB) {
            // The encrypted chain is a key stream XORed onto the data; the ciphertext becomes the
            // next chain.
            EncryptBlock(m_chain, block);
            for (size_t j = 0; j < bs; ++j) dst[j] = static_cast<char>(block[j] ^ src[j]);
            std::memcpy(m_chain, dst, bs);
        } else {
            // Any mode other than CBC and CFB ends up here, as ECB, and leaves the chain alone.
            EncryptBlock(src, dst);
        }
    }
}

void CRijndael::Decrypt(const char* in, char* result, std::uint64_t n, int mode) {
    CheckReady(n);
    const size_t bs = static_cast<size_t>(m_blockSize);
    char block[32];
    for (std::uint64_t i = 0; i < n; i += bs) {
        const char* src = in + i;
        char* dst = result + i;
        if (mode == CBC) {
            DecryptBlock(src, block);
            for (size_t j = 0; j < bs; ++j) dst[j] = static_cast<char>(block[j] ^ m_chain[j]);
            // The chain takes the ciphertext after dst is written, so src and dst must not
            // overlap.
            std::memcpy(m_chain, src, bs);
        } else if (mode == CFB) {
            // CFB needs the same key stream in both directions, hence EncryptBlock here as well.
            EncryptBlock(m_chain, block);
            for (size_t j = 0; j < bs; ++j) dst[j] = static_cast<char>(block[j] ^ src[j]);
            std::memcpy(m_chain, src, bs);
        } else {
            DecryptBlock(src, dst);
        }
    }
}
