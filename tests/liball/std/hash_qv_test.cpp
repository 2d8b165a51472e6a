/*
 * Checks a hash object that is chosen by a kind number, and the lookup of key names and keys by
 * kind. Text is fed to the object in one or more calls, and asking for the result finishes the
 * digest and starts a new one, so a second request without new input gives the digest of empty
 * text. After cleanup the object refuses input until create sets a kind again. The static
 * shortcuts give a digest in one call, and the wide forms differ in how they turn characters into
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "liball/std/crypto_keys_qv.h"
#include "liball/std/hash_qv.h"

TEST(QvHashModule, KnownVectorsOfEveryKind) {
    // Published digests of "abc".
    const char* abc[] = {
        "a9993e364706816aba3e25717850c26c9cd0d89d",
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
        "0e2a9ac94fa54ca49f",
        "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
        "da853b0d3f88d99b30283a69e6ded6bb",
        "a448017aaf21d8525fc10ae87aa6729d",
        "900150983cd24fb0d6963f7d28e17f72",
        "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93",
        "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b5"
        "82d225292076d4eef5",
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc",
        "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d",
        "c14a12199c66e4ba84636b0f69144c77",
        "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65",
    };
    // The kind number is the index into the table, so the order of the digests must match the
    // numbering in the class.
    for (unsigned kind = 0; kind < 14; ++kind) {
        qv_hash_module h(kind);
        EXPECT_TRUE(h.from_string("a"));
        EXPECT_TRUE(h.from_string("bc"));  // fed in pieces, hashed as one text
        EXPECT_EQ(h.to_hex_string().str(), abc[kind]) << "kind " << kind;
    }
    // The valid kinds end at 13. Larger numbers, up to the highest unsigned value, fall back to
    // kind 1.
    for (unsigned kind : {14u, 99u, 4294967295u}) {
        qv_hash_module h(kind);
        h.from_string("abc");
        EXPECT_EQ(h.to_hex_string().str(), abc[1]) << "kind " << kind;
    }
}

TEST(QvHashModule, FinishingRestartsAndCleanupEmpties) {
    const std::string sha1_empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    qv_hash_module h(0);
    // Input ends at the first null, so the seven characters hash like "abc".
    h.from_string(std::string("abc\0def", 7));
    EXPECT_EQ(h.to_hex_string().str(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The call before this one finished the digest and restarted the object, so nothing has been
    // fed since.
    EXPECT_EQ(h.to_hex_string().str(), sha1_empty);
    h.from_string("abc");
    const uint8_t* raw = h.get_hash();
    ASSERT_NE(raw, nullptr);
    // The first and last of the 20 raw bytes are compared with both ends of the hexadecimal
    // digest, a9 and 9d.
    EXPECT_EQ(raw[0], 0xa9);
    EXPECT_EQ(raw[19], 0x9d);
    EXPECT_TRUE(h.CreateHash());

    // From here on feeding and finishing return false, the raw result is null and the hexadecimal
    // text is empty; none of them may crash.
    h.cleanup();
    EXPECT_FALSE(h.from_string("abc"));
    EXPECT_FALSE(h.from_stringw(L"abc"));
    EXPECT_FALSE(h.CreateHash());
    EXPECT_EQ(h.get_hash(), nullptr);
    EXPECT_EQ(h.to_hex_string().str(), "");
    // The same object becomes usable again, and with a different kind than before.
    h.create(7);
    h.from_string("abc");
    EXPECT_EQ(h.to_hex_string().str(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(QvHashModule, WideAndShortcutForms) {
    EXPECT_EQ(qv_hash_module::sha1a("abc").str(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(qv_hash_module::sha1(std::string("abc\0x", 5)).str(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(qv_hash_module::sha1w(L"abc").str(), L"a9993e364706816aba3e25717850c26c9cd0d89d");
    // sha1w keeps only each character's low byte, so U+0100 ends the text ...
    EXPECT_EQ(qv_hash_module::sha1w(L"abc\u0100def").str(), L"a9993e364706816aba3e25717850c26c9cd0d89d");
    // ... while from_stringw hashes the UTF-8 form.
    qv_hash_module h(7);
    // The character U+00E9 becomes the two bytes C3 A9, so the result must match that of the
    // narrow object fed with those bytes.
    h.from_stringw(L"\u00e9");
    qv_hash_module u(7);
    u.from_string("\xc3\xa9");
    EXPECT_EQ(h.to_hex_string().str(), u.to_hex_string().str());
}

TEST(QvCryptoKeys, NamesAndKeysByKind) {
    EXPECT_EQ(qv_crypto::qv_idkey_to_key_name(1).str(), "standard key");
    EXPECT_EQ(qv_crypto::qv_idkey_to_key_name(2).str(), "xml key");
    // Unknown kinds, negative ones included, get the name "none" and an empty key instead of an
    // error.
    for (int kind : {0, 3, -1}) {
        EXPECT_EQ(qv_crypto::qv_idkey_to_key_name(kind).str(), "none");
        EXPECT_EQ(qv_crypto::qv_idkey_to_key(kind).str(), "");
    }
    // The keys are checked by their properties, namely 16 characters each and different from one
    // another, so the test does not repeat their text.
    const std::string k1 = qv_crypto::qv_idkey_to_key(1).str(), k2 = qv_crypto::qv_idkey_to_key(2).str();
    EXPECT_EQ(k1.size(), 16u);
    EXPECT_EQ(k2.size(), 16u);
    EXPECT_NE(k1, k2);
    // The range 33 to 126 is printable ASCII without the space.
    for (char c : k1 + k2) EXPECT_TRUE(c > 32 && c < 127);
}
