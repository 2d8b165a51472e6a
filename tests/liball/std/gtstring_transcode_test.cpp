// Code conversion, byte vectors, UTF-8 and the text classifiers.
#include <gtest/gtest.h>

#include <memory>

#include "liball/std/gtstring.h"
#include "liball/std/qvstr.h"
#include "liball/std/text_cp.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;
using bytes = std::vector<unsigned char>;

TEST(GtstringTranscode, StandardStringsAndArrays) {
    const wchar_t wide[] = {0xE9, 0x4E2D, 0};
    // Each wide character is cut to its low byte, so 0x4E2D becomes 0x2D; no character set is
    // involved.
    EXPECT_EQ(gw(wide).to_a(), "\xe9\x2d");
    EXPECT_EQ(gs("hello").to_w(), L"hello");
    EXPECT_EQ(gs("ab").to_a(), "ab");
    EXPECT_EQ(gw(L"ab").to_w(), L"ab");
    EXPECT_EQ(gs().from_a("x").str(), "x");
    EXPECT_EQ(gw().from_a("xy").str(), L"xy");
    EXPECT_EQ(gs().from_w(wide).str(), "\xe9\x2d");
    EXPECT_EQ(gw().from_w(L"q").str(), L"q");
    EXPECT_EQ(gs::len(nullptr), 0u);
    EXPECT_EQ(gs::len("abc"), 3u);
    EXPECT_EQ(gw::len(L"ab"), 2u);

    // An empty text yields a null pointer, not an array holding just a terminator.
    EXPECT_EQ(gs().to_arr(), nullptr);
    // The caller owns the array and must release it with delete[], which the array form of
    // unique_ptr does.
    std::unique_ptr<char[]> two(gs("ab").to_arr());
    EXPECT_EQ(std::string(two.get(), 3), std::string("ab\0", 3));
    std::unique_ptr<char[]> cut(gs(std::string("a\0b", 3)).to_arr());
    // The array has room for the full length plus a terminator, but copying ends at the first
    // null, so the "b" is missing and zeros fill the rest.
    EXPECT_EQ(std::string(cut.get(), 4), std::string("a\0\0\0", 4));
    std::unique_ptr<wchar_t[]> w(gw(L"xyz").to_arr());
    EXPECT_EQ(std::wstring(w.get()), L"xyz");
}

TEST(GtstringTranscode, ByteVectors) {
    // The embedded null is kept and no closing null is added, unlike when a text is built from
    // bytes.
    EXPECT_EQ(gs(std::string("a\0b", 3)).to_bv(), (bytes{0x61, 0x00, 0x62}));
    bytes out{0x01};
    // The form with an argument appends to the vector, so the 0x01 already in it stays in front.
    gs("z").to_bv(out);
    EXPECT_EQ(out, (bytes{0x01, 0x7a}));
    const wchar_t wide[] = {0x41, 0x1FF, 0};
    EXPECT_EQ(gw(wide).to_bv(), (bytes{0x41, 0xFF}));
    gw(L"b").to_bv(out);
    EXPECT_EQ(out, (bytes{0x01, 0x7a, 0x62}));
}

TEST(GtstringTranscode, Utf8) {
    // A lone surrogate has no UTF-8 form and is dropped, and its neighbours stay.
    const wchar_t with_surrogate[] = {0x41, 0xD800, 0x42, 0};
    EXPECT_EQ(qvstr::wstring_to_utf8(gw(with_surrogate)).str(), "AB");
    EXPECT_EQ(qvstr::wstring_to_utf8(gw(L"\u20ac")).str(), "\xe2\x82\xac");
    // The first two values lie outside the Unicode range and are skipped, which leaves the four
    // bytes of U+1F600.
    const wchar_t out_of_range[] = {0x110000, static_cast<wchar_t>(-5), 0x1F600, 0};
    EXPECT_EQ(qvstr::wstring_to_utf8_b(gw(out_of_range)).str(), "\xf0\x9f\x98\x80");
    // The literal is split because the b would otherwise be read as another hexadecimal digit of
    // the escape.
    EXPECT_EQ(qvstr::utf8_to_wstring_b(gs("a\xff"
                                          "b"))
                  .str(),
              L"ab");
    // The last byte opens a two-byte sequence that never ends, so it is left out and the complete
    // character before it is kept.
    EXPECT_EQ(qvstr::utf8_to_wstring_b(gs("\xe2\x82\xac\xc3")).str(), L"\u20ac");
    EXPECT_EQ(qvstr::utf8_to_wstring(gs("abc")).str(), L"abc");
    // Round trip over every plane.
    const std::wstring all = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(qvstr::utf8_to_wstring_b(qvstr::wstring_to_utf8(gw(all))).str(), all);
}

TEST(GtstringTranscode, Classifiers) {
    struct row {
        std::string text;
        bool utf8;
        bool ascii;
    };
    // A text that counts as ASCII here is valid UTF-8 too, and an empty one is both. A byte order
    // mark is valid UTF-8 but not ASCII, and an embedded null does not end the check.
    const row rows[] = {
        {"", true, true},
        {"plain", true, true},
        {"\xc3\xa9", true, false},
        {"\xf0\x9f\x98\x80", true, false},
        {"\xef\xbb\xbf"
         "x",
         true, false},
        {"\xc0\xaf", false, false},          // overlong
        {"\xe0\x9f\xbf", false, false},      // overlong 3-byte
        {"\xed\xa0\x80", false, false},      // surrogate
        {"\xf4\x90\x80\x80", false, false},  // above U+10FFFF
        {"\xe2\x82", false, false},          // truncated
        {"\x80", false, false},              // stray continuation
        {"\xc3(", false, false},             // bad continuation
        {"\xf5\x80\x80\x80", false, false},
        {std::string("a\0b", 3), true, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(text_cp::is_utf8(r.text), r.utf8) << testing::PrintToString(r.text);
        EXPECT_EQ(text_cp::is_ascii(r.text), r.ascii) << testing::PrintToString(r.text);
    }
    // The bytes are not valid UTF-8, so they show that these three functions hand such text back
    // unchanged.
    const std::string odd = "\xe9t\xe9";
    EXPECT_EQ(text_cp::to_wire(odd), odd);
    EXPECT_EQ(text_cp::from_wire(odd), odd);
    EXPECT_EQ(text_cp::legacy_ansi(odd), odd);
}
