/*
 * Sends lines through the printa and printw_v calls and checks the three places a result can go:
 * the returned string, the log file and the live view. The fixture installs a view_host so that
 * shown lines can be counted. A separate set of static_asserts exercises the format check, so a
 * wrong answer there stops the build instead of failing a test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "liball/std/log_qv.h"
#include "src/core/core_events.h"
#include "src/core/zorbex_log.h"
#include "tests/src/core/view_host.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using vlx_test::view_host;

// The host points at the view member, so TearDown clears it before the fixture and its view are
// destroyed.
struct ZorbexLog : ::testing::Test {
    void SetUp() override { core::set_host(&view); }
    void TearDown() override { core::set_host(nullptr); }
    std::string file_text(const std::string& path) { return vlx_test::slurp(path); }
    view_host view;
    vlx_test::temp_dir tmp;
};

TEST_F(ZorbexLog, ShowsErrorsAndWarningsAndWhatTheCallerAsksFor) {
    auto path = (tmp / "main.log").string();
    auto log = std::make_shared<qv_log>(path.c_str(), false, 0, 0x34, 6);
    zorbex_log::printa(log, 2, "fn", false, "warn %d", 7);
    zorbex_log::printa(log, 3, "fn", false, "important %s", "only in file");
    zorbex_log::printa(log, 4, "fn", true, "asked %s", gtstring<char>("shown"));
    // Without a log the line still reaches the view. 1LL << 40 is 1099511627776, too large for 32
    // bits, so a narrowed argument would show.
    zorbex_log::printa(nullptr, 1, "fn", false, "no log %lld", 1LL << 40);
    // Four calls but three shown lines: level 3 without the show flag goes to the file only.
    ASSERT_EQ(view.lines.size(), 3u);
    EXPECT_EQ(view.lines[0].text, "warn 7");
    EXPECT_EQ(view.lines[0].level, 2);
    EXPECT_EQ(view.lines[1].text, "asked shown");
    EXPECT_EQ(view.lines[2].text, "no log 1099511627776");
    // The log is closed before its file is read back.
    log->close_log();
    std::string text = file_text(path);
    EXPECT_NE(text.find("important only in file"), std::string::npos);
    EXPECT_NE(text.find("warn 7"), std::string::npos);
    EXPECT_EQ(text.find("no log"), std::string::npos);
}

TEST_F(ZorbexLog, LongResultsEmptyFormatsAnd64BitConversions) {
    std::string big(5000, 'x');
    EXPECT_EQ(zorbex_log::printa(nullptr, 4, "f", false, "%s", big).str(), big);
    EXPECT_EQ(zorbex_log::printa(nullptr, 1, "f", false, "").str(), "");
    // The count covers both calls above: the level 4 text was returned but not shown.
    ASSERT_EQ(view.lines.size(), 1u);  // the empty error line is still shown
    long long v = -9000000000LL;
    unsigned long long u = 18446744073709551615ULL;
    // %I64d is the Microsoft spelling of a 64-bit conversion and must work here with its width
    // too, while "%%I64d" is an escaped percent sign followed by plain text and stays as written.
    EXPECT_EQ(zorbex_log::printa(nullptr, 4, "f", false, "%I64d|%5I64d|%llu|%%I64d", v, 42LL, u).str(),
              "-9000000000|   42|18446744073709551615|%I64d");
    // 1.005 has no exact binary form and is stored slightly below, so it rounds to 1.00.
    EXPECT_EQ(zorbex_log::printa(nullptr, 4, "f", false, "%.2f %c %-3d|", 1.005, 'A', 1).str(), "1.00 A 1  |");
    EXPECT_EQ(zorbex_log::printw_v(nullptr, 4, "f", false, L"%ls=%d", L"w", 3).str(), L"w=3");
}

// The compile-time check: these are true when the format fits and false when it does not.
template <typename... A>
constexpr bool fits(const char* f) {
    constexpr size_t n = sizeof...(A);
    // The extra none entry keeps the array legal when there are no arguments, since C++ has no
    // zero-length arrays.
    constexpr vlx_printf::kind k[n + 1] = {vlx_printf::kind_of<A>()..., vlx_printf::kind::none};
    return vlx_printf::matches(f, k, n);
}
static_assert(fits<int, const char*>("%d %s"));
static_assert(fits<long long, double>("%I64d %.3f"));
static_assert(fits<gtstring<char>, unsigned>("%s %u%%"));
// The star takes an int of its own for the width, so two arguments fit one conversion.
static_assert(fits<int, int>("%*d"));
static_assert(!fits<int>("%s"));
static_assert(!fits<const char*>("%d"));
// Surplus arguments are refused just as missing ones are.
static_assert(!fits<int, int>("%d"));
static_assert(!fits<>("%d"));
static_assert(!fits<double>("%q"));

}  // namespace
