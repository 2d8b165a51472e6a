// The echo test: the copier's own references (with or without a source id, its closes included) are recognised
// by their uid, another installation's are not, and nothing short or merely similar counts.
#include <gtest/gtest.h>

#include <string>

#include "src/sources/ib_source_echo.h"

using routing::order_ref_is_our_own;

namespace {

constexpr int64_t kOurInstall = 5;
constexpr int64_t kLo = kOurInstall << 32;

std::string ref(int64_t uid, const std::string& rest = "") {
    return "{\"v\":1,\"u\":" + std::to_string(uid) + rest + "}";
}

}  // namespace

TEST(IbSourceEcho, OurUidRangeOrARegisteredUidMarksOurOwnOrder) {
    const auto registry = [](int64_t uid) { return uid == 777; };
    struct Case {
        std::string text;
        bool ours;
    } cases[] = {
        {ref(kLo + 1, ",\"s\":42,\"t\":9,\"r\":\"entry\""), true},
        {ref(kLo + 1), true},                                 // no source id
        {ref(kLo + 10001, ",\"t\":0,\"r\":\"exit\""), true},  // our close
        {ref(kLo + 0xFFFFFFFFLL), true},                      // the range's high end
        {ref(kLo - 1, ",\"s\":42"), false},                   // the installation below
        {ref((kOurInstall + 1) << 32, ",\"s\":42"), false},      // another installation's copy: copied
        {ref(777), true},                                     // a uid the registry holds (an older range)
        {ref(0, ",\"s\":42"), false},
        {"{\"u\":1}", false},  // a uid below our range; it also is too short to matter
        {"abcd", false},
        {"", false},
        {"client note u:" + std::to_string(kLo + 1), false},             // not a reference
        {"x" + ref(kLo + 1), false},                                     // our reference inside other text is not ours
        {"{\"v\":1,\"u\":\"" + std::to_string(kLo + 1) + "\"}", false},  // "u" as text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(order_ref_is_our_own(c.text, kOurInstall, registry), c.ours);
    }
}

TEST(IbSourceEcho, WithoutAnInstallationIdOnlyTheRegistryKnowsOurUids) {
    EXPECT_FALSE(order_ref_is_our_own(ref(kLo + 1), 0, nullptr));
    EXPECT_TRUE(order_ref_is_our_own(ref(kLo + 1), 0, [](int64_t uid) { return uid == kLo + 1; }));
}
