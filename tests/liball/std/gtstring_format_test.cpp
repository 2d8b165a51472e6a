// printf-style formatting, checked against the platform's own vsnprintf / vswprintf.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include "liball/std/gtstring.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;

namespace {

// The text is built in two passes, one to measure and one to write. The format must be one that
// succeeds, because the length is used without a check for a negative result.
__attribute__((format(printf, 1, 2))) std::string reference(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list cp;
    // The measuring pass uses up its argument list, so it gets a copy and the original stays
    // usable for the writing pass.
    va_copy(cp, ap);
    int n = vsnprintf(nullptr, 0, fmt, cp);
    va_end(cp);
    std::string r(static_cast<size_t>(n), '\0');
    // The size is raised by one to make room for the closing null, which lands on the string's own
    // terminator.
    vsnprintf(r.data(), r.size() + 1, fmt, ap);
    va_end(ap);
    return r;
}

// Passes variable arguments on to _vscwprintf, which takes a va_list. The result is the length
// without the closing null, or -1 if the conversion fails.
int wide_length(const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = _vscwprintf(fmt, ap);
    va_end(ap);
    return n;
}

}  // namespace

TEST(GtstringFormat, MatchesVsnprintfAroundTheStackBuffer) {
    // Results of 0, 1022, 1023, 1024, 1025 and 70000 bytes: both paths of the formatter.
    for (int width : {0, 1022, 1023, 1024, 1025, 70000}) {
        // The part after the number is 11 characters long, so width 1022 gives 1033 characters.
        // Width 0 gives 13, because a width pads but never cuts the 42.
        std::string want = reference("%*d|%s|%.3f", width, 42, "tail", 2.0 / 3);
        gs s("old");
        s.format_v("%*d|%s|%.3f", width, 42, "tail", 2.0 / 3);
        EXPECT_EQ(s.str(), want) << width;
        EXPECT_EQ(gs::format2_v("%*d|%s|%.3f", width, 42, "tail", 2.0 / 3).str(), want) << width;
        gs a("pre:");
        a.append_format_v("%*d|%s|%.3f", width, 42, "tail", 2.0 / 3);
        EXPECT_EQ(a.str(), "pre:" + want) << width;
    }
    // With its closing null this text needs exactly 1024 bytes, and the one with width 1024 needs
    // one more, so the pair lies on both sides of that size.
    const std::string exact = reference("%1023s", "x");
    ASSERT_EQ(exact.size(), 1023u);
    EXPECT_EQ(gs::format2_v("%1023s", "x").str(), exact);
    EXPECT_EQ(gs::format2_v("%1024s", "x").str(), reference("%1024s", "x"));
}

TEST(GtstringFormat, OwnTextAsArgument) {
    gs s("abc");
    // The arguments point into the text being replaced, so the result has to be complete before
    // the old characters are overwritten or freed.
    s.format_v("[%s|%s]", s.c_str(), s.c_str());
    EXPECT_EQ(s.str(), "[abc|abc]");
    s.append_format_v("%s", s.c_str());
    EXPECT_EQ(s.str(), "[abc|abc][abc|abc]");
    std::string big(3000, 'q');
    gs b(big.c_str());
    // The result has 6001 characters, so the object may have to grow while its argument still
    // points at the old storage.
    b.append_format_v("-%s", b.c_str());  // longer than the stack buffer: the second pass path
    EXPECT_EQ(b.str(), big + "-" + big);

    gw w(L"xy");
    w.format_v(L"<%ls>", w.c_str());
    w.append_format_v(L"%ls", w.c_str());
    EXPECT_EQ(w.str(), L"<xy><xy>");
}

TEST(GtstringFormat, FailureAndNullFormatKeepContent) {
    // In the process's C locale a wide é cannot become a narrow byte, nor a narrow 0xE9 a wide one.
    const wchar_t unencodable[] = {0xE9, 0};
    gs s("keep");
    // A failed conversion or a null format leaves the object as it was. The static format2_v has
    // no old text to keep and returns an empty one.
    s.format_v("%ls", unencodable);
    s.append_format_v("%ls", unencodable);
    s.format_v(nullptr);
    s.append_format_v(nullptr);
    EXPECT_EQ(s.str(), "keep");
    EXPECT_TRUE(gs::format2_v("%ls", unencodable).empty());
    EXPECT_TRUE(gs::format2_v(nullptr).empty());

    gw w(L"keep");
    // In a wide format %s takes a narrow string, which must be converted and fails on this byte.
    w.format_v(L"%s", "\xe9");
    w.append_format_v(L"%s", "\xe9");
    w.format_v(nullptr);
    EXPECT_EQ(w.str(), L"keep");
    EXPECT_TRUE(gw::format2_v(L"%s", "\xe9").empty());
    EXPECT_EQ(wide_length(L"%s", "\xe9"), -1);
}

TEST(GtstringFormat, WideLengthsAndHeapBuffers) {
    for (int width : {0, 511, 512, 600, 5000, 100000}) {
        // The padding is one less than the width because the x takes a place. The test for zero
        // keeps -1 from becoming a huge unsigned size.
        std::wstring want(static_cast<size_t>(width > 0 ? width - 1 : 0), L' ');
        want += L'x';
        if (width == 0) want = L"x";
        gw w;
        w.format_v(L"%*ls", width, L"x");
        EXPECT_EQ(w.str(), want) << width;
        EXPECT_EQ(gw::format2_v(L"%*ls", width, L"x").str(), want) << width;
        EXPECT_EQ(wide_length(L"%*ls", width, L"x"), static_cast<int>(want.size())) << width;
    }
    // An empty result has length 0, which must stay distinct from the -1 of a failure.
    EXPECT_EQ(wide_length(L""), 0);
    EXPECT_EQ(gw::format2_v(L"%d-%ls", 5, L"q").str(), L"5-q");
}

// The printf-style members carry the format attribute: a mismatch is a compile error under -Werror=format.
TEST(GtstringFormat, FormatStringsAreCheckedAtCompileTime) {
    vlx_test::temp_dir dir;
    // Writes the statements into a small function and has the compiler check it without producing
    // output. The source folder is on the include path so that the header is found, and each call
    // overwrites the same probe file.
    auto compile = [&](const std::string& body) {
        std::filesystem::path src = dir / "probe.cpp";
        std::ofstream(src) << "#include \"liball/std/gtstring.h\"\nvoid probe() {\n" << body << "\n}\n";
        return vlx_test::run_child(
            {"c++", "-std=c++20", "-fsyntax-only", "-Werror=format", "-I", VLX_TEST_SOURCE_DIR, src.string()}, {},
            std::chrono::seconds(120));
    };
    // Correct calls must compile first; otherwise a header that is not found would make the bad
    // ones below fail too.
    EXPECT_EQ(compile("gtstring<char> s; s.format_v(\"%d %s\", 1, \"x\"); s.append_format_v(\"%u\", 2u);\n"
                      "gtstring<char>::format2_v(\"%f\", 1.0);")
                  .exit_code,
              0);
    for (const char* bad :
         {"gtstring<char> s; s.format_v(\"%s\", 5);", "gtstring<char> s; s.append_format_v(\"%d\", \"x\");",
          "gtstring<char>::format2_v(\"%d %d\", 1);"}) {
        auto r = compile(bad);
        EXPECT_NE(r.exit_code, 0) << bad;
        // The message must name the format check, so that an error of another kind does not count
        // as success.
        EXPECT_NE(r.err.find("-Werror=format"), std::string::npos) << r.err;
    }
}
