/*
 * Checks the text encryption of qv_crypt_module against a second implementation built from OpenSSL
 * and a small Base32 writer, and against one stored cipher text. Plain bytes are padded and
 * encrypted with AES-256-CBC, then written as Base32; decryption runs the same steps backwards and
 * must fail without touching the output. The forms differ in how they treat an existing output,
 * null pointers and empty texts, and those differences are fixed here as well.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <iostream>

#include <string>
#include <vector>

#include "liball/std/crypt_qv.h"
#include "liball/std/crypt_qv_format.h"

using s8 = gtstring<char>;
using sw = gtstring<wchar_t>;

namespace {

// An independent Base32 writer for the alphabet of the stored format (MSB first, zero-filled, no '=').
std::string base32(const std::string& bytes) {
    // 32 characters without L, O, 0 and 1. The position in this string is the five-bit value, so
    // reordering it changes each stored text.
    static const char* alphabet = "ABCDEFGHIJKMNPQRSTUVWXYZ23456789";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // At most four bits are left over from the previous byte, so twelve bits matter at a time.
        // Older bits run out of the top of the unsigned value, which is well defined, and the mask
        // ignores those still there.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // The leftover bits are moved to the top of a last group. One block of 16 bytes is 128 bits:
    // 25 full groups and 3 bits over, hence 26 characters.
    if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// AES-256-CBC with PKCS #7 filler through OpenSSL's EVP interface.
std::string openssl_encrypt(const std::string& key_text, const std::string& plain) {
    // Key and start vector come from the module's own format header, so this comparison covers the
    // cipher, the filler and the encoding but not how the key is derived.
    const auto key = qv_crypt_format::key_from_text(key_text);
    const auto& iv = qv_crypt_format::fixed_iv();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The filler adds between 1 and 16 bytes, so 32 spare bytes are enough.
    std::vector<unsigned char> out(plain.size() + 32);
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, out.data(), &n1, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    // Writes the last block behind the n1 bytes already produced. Even an empty text yields one
    // full block of filler.
    EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n1 + n2));
}

}  // namespace

TEST(QvCryptModule, ChainMatchesOpenSslAes256CbcAndBase32) {
    // Keys below, at and above 32 characters, and texts on both sides of the 16-byte block limit.
    // The text with a NUL is built with its length, as it would otherwise end after three
    // characters.
    const std::string keys[] = {"", "short", "0123456789abcdef0123456789abcdef",
                                "0123456789abcdef0123456789abcdefTAIL"};
    const std::string plains[] = {
        "", "x", std::string(15, 'a'), std::string(16, 'b'), std::string("nul\0inside", 10), std::string(100, 'z')};
    for (const auto& k : keys)
        for (const auto& p : plains) {
            qv_crypt_module m(k);
            EXPECT_EQ(m.encrypta(p).str(), base32(openssl_encrypt(k, p))) << "key '" << k << "' len " << p.size();
            EXPECT_EQ(m.decrypta(m.encrypta(p)).str(), p);
        }
}

TEST(QvCryptModule, StoredFormatStaysReadable) {
    // Written once by this implementation; a change here means files already on disk can no longer be read.
    const std::string cipher = qv_crypt_module::encrypt("vantolux", "{\"api_key\":\"secret\"}").str();
    // The literal can be compared because key and start vector are fixed, so equal input gives
    // equal output.
    EXPECT_EQ(cipher, "PQUPFPQT48YB9I3G2BWA83HMB4ZA9IYYJAXFI98HFHUH3A8M4DPA");
    EXPECT_EQ(qv_crypt_module::decrypt("vantolux", cipher).str(), "{\"api_key\":\"secret\"}");
}

TEST(QvCryptModule, LengthsAndKeyDerivation) {
    qv_crypt_module m("k");
    // Each size is the filled-up byte count times 8, divided by 5 and rounded up. 15 bytes fill
    // one block and give 26 characters; 16 need a second block, so 256 bits give 52; 64 become 80
    // bytes, exactly 128 characters.
    const std::pair<size_t, size_t> sizes[] = {{0, 26}, {15, 26}, {16, 52}, {31, 52}, {32, 77}, {48, 103}, {64, 128}};
    for (auto [plain, chars] : sizes) EXPECT_EQ(m.encrypta(std::string(plain, 'p')).size(), chars) << plain;

    const std::string k32(32, 'K');
    // Only the first 32 characters of a key count; what follows them has no effect.
    EXPECT_EQ(qv_crypt_module::encrypt(k32, "t").str(), qv_crypt_module::encrypt(k32 + "other", "t").str());
    EXPECT_NE(qv_crypt_module::encrypt("a", "t").str(), qv_crypt_module::encrypt("b", "t").str());
    EXPECT_EQ(qv_crypt_module::decrypt("", qv_crypt_module::encrypt("", "plain")).str(), "plain");
}

TEST(QvCryptModule, ReadingToleratesCaseAndNoise) {
    qv_crypt_module m("key");
    const std::string c = m.encrypta("hello there").str();
    std::string lower, noisy;
    for (char ch : c) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Puts a blank, a line break or an equals sign after each character in turn, so the reader
    // must skip all three.
    for (size_t i = 0; i < c.size(); ++i) noisy += c.substr(i, 1) + (i % 3 == 0 ? " " : i % 3 == 1 ? "\n" : "=");
    EXPECT_EQ(m.decrypta(lower).str(), "hello there");
    EXPECT_EQ(m.decrypta(noisy).str(), "hello there");
}

TEST(QvCryptModule, FailuresGiveNoPartialPlaintext) {
    qv_crypt_module m("right key");
    const std::string plain(60, 'q');  // four blocks: 103 characters
    const std::string c = m.encrypta(plain).str();
    ASSERT_EQ(c.size(), 103u);
    // 102 characters hold 510 bits, which is 63 whole bytes and no multiple of the block size, so
    // decryption is refused.
    const std::string cut = c.substr(0, c.size() - 1);  // decodes to 63 bytes

    EXPECT_EQ(m.decrypta(cut).str(), "");
    s8 out("X");
    EXPECT_FALSE(m.decrypta2(out, cut));
    EXPECT_EQ(out.str(), "X");
    EXPECT_FALSE(m.decryptc2(out, cut.c_str()));
    EXPECT_EQ(out.str(), "X");
    // An empty cipher text is a failure in this form, while decryptc2 with a null pointer, tested
    // below, succeeds and adds nothing.
    EXPECT_FALSE(m.decrypta2(out, ""));
    EXPECT_EQ(out.str(), "X");

    // A wrong key is caught by the filler check for this text (checked once, so the test is deterministic).
    qv_crypt_module wrong("wrong key");
    EXPECT_FALSE(wrong.decrypta2(out, c));
    EXPECT_EQ(out.str(), "X");
    EXPECT_EQ(wrong.decrypta(c).str(), "");
}

TEST(QvCryptModule, NarrowPointerAndOneShotForms) {
    qv_crypt_module m("key");
    s8 out("X");
    EXPECT_TRUE(m.encrypta2(out, "abc"));
    // The narrow forms with an output parameter append to what is there; the X stays in front.
    EXPECT_EQ(out.str(), "X" + m.encrypta("abc").str());
    EXPECT_EQ(m.encryptc(nullptr).str(), m.encrypta("").str());
    EXPECT_EQ(m.decryptc(nullptr).str(), "");
    EXPECT_EQ(m.decryptc("").str(), "");
    s8 keep("K");
    EXPECT_TRUE(m.decryptc2(keep, nullptr));
    EXPECT_EQ(keep.str(), "K");
    EXPECT_TRUE(m.decryptc2(keep, m.encrypta("z").c_str()));
    EXPECT_EQ(keep.str(), "Kz");

    const std::string with_nul("a\0b\0", 4);
    EXPECT_EQ(m.decrypta(m.encrypta(with_nul)).str(), with_nul);

    s8 o1, o2;
    // The two static forms take key and output in opposite order, and both must give the same
    // text.
    EXPECT_TRUE(qv_crypt_module::encrypta2("key", o1, "text"));
    EXPECT_TRUE(qv_crypt_module::encrypt2(o2, "key", "text"));
    EXPECT_EQ(o1.str(), o2.str());
    s8 back;
    EXPECT_TRUE(qv_crypt_module::decrypt2(back, "key", o1));
    EXPECT_EQ(back.str(), "text");
    EXPECT_EQ(qv_crypt_module::decryptc("key", o1.c_str()).str(), "text");
}

TEST(QvCryptModule, WideForms) {
    qv_crypt_module m("key");
    // An empty wide text gives an empty result in this form, but encryptw2 encrypts it to one
    // block of 26 characters. It also replaces the old content, where the narrow forms append.
    EXPECT_TRUE(m.encryptw(L"").empty());
    sw out(L"old");
    EXPECT_TRUE(m.encryptw2(out, L""));
    EXPECT_EQ(out.size(), 26u);

    // Contains characters of two, three and four UTF-8 bytes, so each multi-byte length goes
    // through the conversion.
    const std::wstring text = L"Gr\u00fc\u00dfe \u20ac \U0001F600";
    const sw c = m.encryptw(text);
    // The wide cipher text is the cipher text of the UTF-8 bytes.
    EXPECT_EQ(
        c.str(), std::wstring(L"") + [&] {
            std::string n = m.encrypta(
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e \xe2\x82\xac \xf0\x9f\x98\x80")
                                .str();
            return std::wstring(n.begin(), n.end());
        }());
    EXPECT_EQ(m.decryptw(c).str(), text);

    sw keep(L"keep");
    EXPECT_TRUE(m.decryptw2(keep, L""));
    EXPECT_EQ(keep.str(), L"keep");
    // 20 characters are 100 bits, or 12 whole bytes, less than one block. The output has to keep
    // its old text.
    EXPECT_FALSE(m.decryptw2(keep, c.str().substr(0, 20)));
    EXPECT_EQ(keep.str(), L"keep");
    EXPECT_TRUE(m.decryptw(c.str().substr(0, 20)).empty());

    // The wide key is narrowed by its low bytes: U+0141 ('A' + 0x100) acts as 'A'.
    EXPECT_EQ(qv_crypt_module::encryptw(L"\u0141B", L"t").str(), qv_crypt_module::encryptw(L"AB", L"t").str());
    sw w;
    EXPECT_TRUE(qv_crypt_module::decryptw2(L"AB", w, qv_crypt_module::encryptw(L"AB", L"t")));
    EXPECT_EQ(w.str(), L"t");
}

TEST(QvCryptModule, SelfCheckShowsTheRoundTrip) {
    testing::internal::CaptureStdout();
    qv_crypt_module::test();
    // The self-check prints hexadecimal values to the shared stream, so the number base is set
    // back for whatever prints next.
    std::cout << std::dec;
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string sentence = "Now is the time for all good men to come to the aide...";
    EXPECT_EQ(out.find("Plain Text (55 bytes)\n" + sentence + "\n\n"), 0u) << out;
    EXPECT_NE(out.find("Cipher Text (64 bytes)\n0x"), std::string::npos) << out;
    // The decrypted text ends in a NUL that the printed count of 55 leaves out. With or without it
    // the text fills up to the same 64 bytes.
    EXPECT_NE(out.find("Decrypted Text: \n" + sentence + std::string(1, '\0') + "\n\n"), std::string::npos) << out;
}
