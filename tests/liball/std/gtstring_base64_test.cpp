// Base64 of the string class against the RFC 4648 test vectors, and its lenient decoding.
#include <gtest/gtest.h>

#include "liball/std/gtstring.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;
using bytes = std::vector<unsigned char>;

TEST(GtstringBase64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(gs(plain).as_base64().str(), coded);
        std::string out = "pre";
        EXPECT_EQ(gs::base64_encode(out, plain), std::string("pre") + coded);
        std::string back = "pre";
        EXPECT_EQ(gs::base64_decode(back, coded), std::string("pre") + plain);
        EXPECT_EQ(gw(plain).as_base64().str(), gw(coded).str());
        std::string via_bv;
        gw::base64_encode_bv(via_bv, bytes(plain, plain + strlen(plain)));
        EXPECT_EQ(via_bv, coded);
        bytes in(coded, coded + strlen(coded)), dec{0x01};
        gw::base64_decode_bv2(dec, in);
        bytes want{0x01};
        want.insert(want.end(), plain, plain + strlen(plain));
        EXPECT_EQ(dec, want);
    }
    // Every byte value survives, zero included.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string coded, back;
    gs::base64_decode(back, gs::base64_encode(coded, all));
    EXPECT_EQ(back, all);
    EXPECT_EQ(coded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

TEST(GtstringBase64, LenientDecodingGivesThePrefix) {
    struct row {
        const char* coded;
        const char* plain;
    };
    const row rows[] = {
        {"Zm9vYmE", "fooba"},  // missing "="
        {"Zm9vYg", "foob"},
        {"Zm9vY", "foo"},       // one leftover character adds nothing
        {"Zm9v=Zm9v", "foo"},   // "=" in the middle ends decoding
        {"Zm9v\nZm9v", "foo"},  // so does a line break
        {"Zm9v Zm9v", "foo"},
        {"Zm-_9v", "f"},  // URL-safe characters are not accepted
        {"_Zm9v", ""},
        {"\xff"
         "Zm9v",
         ""},
    };
    for (const auto& r : rows) {
        std::string out;
        EXPECT_EQ(gs::base64_decode(out, r.coded), r.plain) << r.coded;
    }
}

TEST(GtstringBase64, FromBase64AppendsNarrowAndAssignsWide) {
    gs s("keep:");
    s.from_base64(gs("Zm9v"));
    EXPECT_EQ(s.str(), "keep:foo");
    gw w(L"gone");
    w.from_base64(gw(L"Zm9v"));
    EXPECT_EQ(w.str(), std::wstring(L"foo\0", 4));  // as from_bv: a closing null after the bytes
}
