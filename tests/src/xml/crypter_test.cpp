// The block cipher against published vectors, its modes and failures; the crypter's key handling.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "src/xml/Crypter.h"
#include "src/xml/KeyFill.h"

namespace {

// Reads two digits per byte, so "69c4" gives the bytes 0x69 and 0xc4. An odd last digit is
// dropped, and std::stoi throws if a pair does not start with a hex digit.
std::string Hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: 0xc4 must shift to 12 and index 'c'. As a negative char it would
    // index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Exposes the table-free path, which 24- and 32-byte blocks use, for a check against AES vectors.
class GeneralPath : public CRijndael {
public:
    // Handles exactly one block. The Gen functions receive no length, so the input must be as long
    // as the block size given to MakeKey.
    std::string Encrypt(const std::string& in) {
        std::string out(in.size(), '\0');
        GenEncryptBlock(in.data(), out.data());
        return out;
    }
    std::string Decrypt(const std::string& in) {
        std::string out(in.size(), '\0');
        GenDecryptBlock(in.data(), out.data());
        return out;
    }
};

// All three fields are hex text. The lengths of key and plain also choose the key and block sizes,
// so 48 digits of plain mean a 24-byte block.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

const Vector kVectors[] = {
    // FIPS-197 appendix C: AES-128, AES-192, AES-256.
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    // FIPS-197 appendix B.
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    // Rijndael with 24- and 32-byte blocks (the algorithm's published known answers).
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5", "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d", "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {"2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

TEST(XmlCipher, KnownAnswersInEcb) {
    for (const Vector& v : kVectors) {
        std::string key = Hex(v.key), plain = Hex(v.plain);
        CRijndael cipher;
        cipher.MakeKey(key.data(), CRijndael::sm_chain0, static_cast<int>(key.size()), static_cast<int>(plain.size()));
        std::string out(plain.size(), '\0'), back(plain.size(), '\0');
        cipher.Encrypt(plain.data(), out.data(), plain.size(), CRijndael::ECB);
        EXPECT_EQ(ToHex(out), v.cipher) << v.key << " / " << v.plain;
        cipher.Decrypt(out.data(), back.data(), out.size(), CRijndael::ECB);
        EXPECT_EQ(back, plain);

        // Every vector also goes through the general path, 16-byte blocks included, so both ways
        // of encrypting are held to the same answers. It needs its own MakeKey because the key
        // schedule belongs to the object.
        GeneralPath general;
        general.MakeKey(key.data(), nullptr, static_cast<int>(key.size()), static_cast<int>(plain.size()));
        EXPECT_EQ(ToHex(general.Encrypt(plain)), v.cipher);
        EXPECT_EQ(general.Decrypt(Hex(v.cipher)), plain);
    }
}

TEST(XmlCipher, Failures) {
    CRijndael cipher;
    char block[64] = {};
    // Returns the text of a std::runtime_error, or "none" if nothing was thrown. An exception of
    // another type escapes and fails the test.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("none");
    };
    // Has to come before the successful MakeKey below, because it checks an object with no key.
    EXPECT_EQ(message([&] { cipher.Encrypt(block, block + 32, 16, 0); }), "Object not Initialized");
    // The length 20 is wrong as well, so this also fixes the order of the checks: a null key is
    // reported before a bad length.
    EXPECT_EQ(message([&] { cipher.MakeKey(nullptr, nullptr, 20, 16); }), "Empty key");
    EXPECT_EQ(message([&] { cipher.MakeKey(block, nullptr, 20, 16); }), "Incorrect key length");
    EXPECT_EQ(message([&] { cipher.MakeKey(block, nullptr, 16, 12); }), "Incorrect block length");
    // A valid key is needed from here on, or the calls below would stop at the missing key and not
    // reach the length check.
    cipher.MakeKey(block, nullptr, 16, 16);
    // Zero is a multiple of 16 but is still refused, with the same message as 17.
    EXPECT_EQ(message([&] { cipher.Encrypt(block, block + 32, 0, 0); }), "Data not multiple of Block Size");
    EXPECT_EQ(message([&] { cipher.Decrypt(block, block + 32, 17, 0); }), "Data not multiple of Block Size");
}

TEST(XmlCipher, ChainingModesCarryTheirStateAcrossCalls) {
    for (int blockSize : {16, 24, 32}) {
        std::string key(32, 'k'), plain(3 * 32, '\0');
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
        // Cuts the 96 bytes to exactly two blocks: 32, 48 or 64 bytes.
        plain.resize(static_cast<size_t>(2 * blockSize));
        for (int mode : {CRijndael::CBC, CRijndael::CFB}) {
            // Each object carries its own chain, so the runs need separate objects. Sharing one
            // would start the second run from the chain the first left behind.
            CRijndael once, twice, ecb, back;
            for (CRijndael* c : {&once, &twice, &ecb, &back}) c->MakeKey(key.data(), nullptr, 32, blockSize);
            std::string a(plain.size(), '\0'), b(plain.size(), '\0'), e(plain.size(), '\0'), p(plain.size(), '\0');
            once.Encrypt(plain.data(), a.data(), plain.size(), mode);
            // Encrypting block by block must equal the single call, which holds only if the second
            // call continues from the chain the first one left.
            twice.Encrypt(plain.data(), b.data(), static_cast<std::uint64_t>(blockSize), mode);
            twice.Encrypt(plain.data() + blockSize, b.data() + blockSize, static_cast<std::uint64_t>(blockSize), mode);
            EXPECT_EQ(a, b);
            ecb.Encrypt(plain.data(), e.data(), plain.size(), CRijndael::ECB);
            // CBC mixes the chain into the plain text before encrypting, and the chain starts as
            // zeros, so the first block equals plain ECB. CFB encrypts the chain and mixes the
            // text in afterwards, so the comparison does not apply to it.
            if (mode == CRijndael::CBC) {
                EXPECT_EQ(a.substr(0, static_cast<size_t>(blockSize)), e.substr(0, static_cast<size_t>(blockSize)));
            }
            // From the second block on, the previous cipher text takes part, so the output must
            // leave ECB in both modes.
            EXPECT_NE(a.substr(static_cast<size_t>(blockSize)), e.substr(static_cast<size_t>(blockSize)));
            back.Decrypt(a.data(), p.data(), a.size(), mode);
            EXPECT_EQ(p, plain);
        }
    }
}

TEST(XmlCrypter, KeyFillConstant) {
    EXPECT_EQ(__getMarshalcSize(), 32);
    const char* a = __getMarshalc();
    const char* b = __getMarshalc();
    // ASSERT, not EXPECT, because the loop below reads through the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(a[i] >= 32 && a[i] <= 126);
}

// Keys are cut down to the nearest size of 32, 24 or 16 bytes: 40 becomes 32, 25 becomes 24 and 20
// becomes 16. A shorter key is extended to 32 from the fill text, starting at the key's own
// length: "xyz" is followed by fill characters 3 to 31, not by the fill's beginning.
TEST(XmlCrypter, SetKeyNormalisesTheKey) {
    const std::string fill(__getMarshalc(), 32);
    struct {
        std::string key;
        std::string stored;
    } cases[] = {
        {std::string(40, 'a'), std::string(32, 'a')}, {std::string(32, 'b'), std::string(32, 'b')},
        {std::string(25, 'c'), std::string(24, 'c')}, {std::string(20, 'd'), std::string(16, 'd')},
        {std::string(16, 'e'), std::string(16, 'e')}, {"xyz", "xyz" + fill.substr(3)},
    };
    for (const auto& c : cases) {
        qvCrypter crypter;
        EXPECT_TRUE(crypter.SetKey(c.key.c_str(), 16)) << c.key;
        EXPECT_EQ(crypter.GetStoredKey(), c.stored) << c.key;
    }
    qvCrypter fresh;
    EXPECT_TRUE(fresh.SetKey(nullptr, 16));
    EXPECT_EQ(fresh.GetStoredKey(), fill);  // the standard key

    qvCrypter topped;
    topped.SetKey(std::string(20, 'q').c_str(), 16);
    // An empty key does not replace the stored one but extends it. The 20 characters were cut to
    // 16, and fill characters 16 to 31 bring the key to 32.
    EXPECT_TRUE(topped.SetKey("", 16));
    EXPECT_EQ(topped.GetStoredKey(), std::string(16, 'q') + fill.substr(16));
    EXPECT_TRUE(topped.SetKey(nullptr, 12));  // a 32-byte key stays; the earlier schedule too
    EXPECT_EQ(topped.GetBlockSize(), 16);
    // This text is 16 characters long, a valid key length, so it is the block size of 12 that gets
    // it refused. The null key above passed with the same size because nothing was rebuilt.
    EXPECT_FALSE(topped.SetKey("another key here", 12));

    qvCrypter standard;
    standard.SetKey(std::string(16, 's').c_str(), 16);
    EXPECT_TRUE(standard.BuildStandardKey());
    EXPECT_EQ(standard.GetStoredKey(), std::string(16, 's') + fill.substr(16));
    // The first call already brought the key to 32 bytes, so there is nothing left to extend and
    // the result is false.
    EXPECT_FALSE(standard.BuildStandardKey());
}

// Text is padded with zeros to whole blocks: 5 characters give 16 bytes, 16 stay 16, and 17 give
// 32.
TEST(XmlCrypter, StringFormsPadAndRoundTrip) {
    qvCrypter crypter;
    struct {
        std::string text;
        int length;
    } cases[] = {{"12345", 16}, {std::string(16, 'x'), 16}, {std::string(17, 'y'), 32}};
    for (const auto& c : cases) {
        int length = -1;
        xml_string cipher = crypter.Encrypt(length, xml_string(c.text), "key", CRijndael::ECB, 16);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(cipher.size(), static_cast<size_t>(c.length));
        xml_string plain;
        // With -1 the whole cipher text is decrypted. The padding is not removed, so "12345" comes
        // back as 16 bytes, eleven of them zero.
        crypter.Decrypt(-1, plain, cipher, "key", CRijndael::ECB, 16);
        std::string expected = c.text;
        expected.resize(static_cast<size_t>(c.length), '\0');
        EXPECT_EQ(plain.str(), expected);

        // The pointer forms return an array the caller must free with delete[]. The cipher may
        // contain zero bytes, so its size has to be taken from length.
        std::unique_ptr<char[]> raw(crypter.Encrypt(length, c.text.c_str(), "key", CRijndael::ECB, 16));
        ASSERT_TRUE(raw);
        EXPECT_EQ(std::string(raw.get(), static_cast<size_t>(length)), cipher.str());
        std::unique_ptr<char[]> rawPlain(crypter.Decrypt(length, raw.get(), "key", CRijndael::ECB, 16));
        ASSERT_TRUE(rawPlain);
        // Reading stops at the first zero. Sixteen x's have no padding, so this case also needs a
        // terminator after the decrypted bytes.
        EXPECT_EQ(std::string(rawPlain.get()), c.text);
    }
    // The value 7 shows whether a call wrote to length: empty text sets it to 0, while a refused
    // key leaves it alone.
    int length = 7;
    EXPECT_EQ(crypter.Encrypt(length, xml_string(""), "key", 0, 16).str(), "#");
    EXPECT_EQ(length, 0);
    length = 7;
    EXPECT_EQ(crypter.Encrypt(length, xml_string("x"), "key", 0, 12).str(), "#");  // key refused: length kept
    EXPECT_EQ(length, 7);
    EXPECT_EQ(crypter.Encrypt(length, static_cast<const char*>(nullptr), "key", 0, 16), nullptr);
    // A cipher text shorter than the rounded length reads as zero-padded, never past its end.
    xml_string plain("unchanged");
    crypter.Decrypt(5, plain, xml_string("abcde"), "key", 0, 16);
    EXPECT_EQ(plain.size(), 16u);
}

TEST(XmlCrypter, LengthsAndDumps) {
    EXPECT_EQ(qvCrypter::CryptLength(0, 16), 0);
    EXPECT_EQ(qvCrypter::CryptLength(16, 16), 16);
    EXPECT_EQ(qvCrypter::CryptLength(17, 16), 32);
    EXPECT_EQ(qvCrypter::CryptLength(5, 0), 0);
    // Rounding up would give 2147483648, one more than an int can hold, so the result is 0.
    EXPECT_EQ(qvCrypter::CryptLength(2147483647, 16), 0);
    // The explicit 16 is needed because the text contains zeros and would otherwise end after "a".
    std::string bytes("a\0b\0\0cdefghijklm", 16);
    EXPECT_EQ(qvCrypter::DumpString(xml_string(bytes), 0, '.', 16).str(), "a.b..cdefghijklm");
    EXPECT_EQ(qvCrypter::DumpString(xml_string(bytes), -1, '.', 16).str(), bytes);
    // The second argument limits how many leading bytes are treated: 0 means all, -1 none. With 3,
    // the zero at index 1 becomes a dot and those at 3 and 4 stay.
    EXPECT_EQ(qvCrypter::DumpString(xml_string(bytes), 3, '.', 16).str(), std::string("a.b\0\0cdefghijklm", 16));
}

}  // namespace
