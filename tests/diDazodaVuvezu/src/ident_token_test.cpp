/*
 * Checks the identity token that is built from terminal version, account and company, and the way
 * back from text to its parts. A token has four parts joined by dashes: version, account,
 * shortened company and eight hex digits of a SHA-256 hash. The expected hash is calculated
 * separately through OpenSSL, so a mistake in the program's hashing cannot confirm itself. The
 * same product tag enters both calculations.
 */
#include "diDazodaVuvezu/src/ident_token.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>

#include "diDazodaVuvezu/src/product_tag.h"

namespace {

// The hash computed here with OpenSSL, apart from the program's hash module.
std::string expected_hash(const std::string& version, const std::string& account, const std::string& company) {
    const std::string input = version + "|" + account + "|" + company + "|" + ident_token::product_tag;
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), d);
    // Four digest bytes give eight hex digits, and the ninth place holds the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", d[0], d[1], d[2], d[3]);
    return hex;
}

}  // namespace

TEST(IdentToken, ProductTagIsTwelvePrintableCharacters) {
    const std::string tag = ident_token::product_tag;
    ASSERT_EQ(tag.size(), 12u);
    // The lower bound excludes the space and control characters, the upper one the delete
    // character.
    for (char c : tag) EXPECT_TRUE(c > ' ' && c < 127) << tag;
}

TEST(IdentToken, MadeFromVersionAccountAndCompany) {
    struct row {
        int version;
        const char* account;
        const char* company;
        const char* head;  // the token without its hash
    };
    // Version 4 is kept and the others here become 5. The company is lowered, a run of other
    // characters becomes one underscore, and the result is cut to 16 characters: "Acme Markets
    // (EU) Ltd." gives "acme_markets_eu_", where the blank and bracket share one underscore. A
    // company without ASCII letters or digits becomes NA.
    const row rows[] = {
        {4, "1001", "Pepperstone", "MT4-1001-pepperstone"},
        {5, "12345678", "Pepperstone", "MT5-12345678-pepperstone"},
        {54, "12345678", "Pepperstone", "MT5-12345678-pepperstone"},
        {0, "1", "X", "MT5-1-x"},
        {-1, "1", "X", "MT5-1-x"},
        {5, "7", "Pepperstone Group Limited", "MT5-7-pepperstone_grou"},
        {5, "7", "Acme Markets (EU) Ltd.", "MT5-7-acme_markets_eu_"},
        {5, "7", "(.)!", "MT5-7-NA"},
        {5, "7", "", "MT5-7-NA"},
        {5, "7", "\xc3\x84\xc3\x96", "MT5-7-NA"},  // only non-ASCII letters
        {5, " 123", "B", "MT5- 123-b"},            // the account exactly as reported
        {5, "", "B", "MT5--b"},
    };
    for (const auto& r : rows) {
        const std::string token = ident_token::make(r.version, r.account, r.company).str();
        const std::string head = r.head;
        // The nine further characters are the last dash and the eight hash digits.
        ASSERT_EQ(token.size(), head.size() + 9) << token;
        EXPECT_EQ(token.substr(0, head.size()), head);
        // The search starts after "MT5-", so it finds the dash that ends the account. For "MT5--b"
        // it finds index 4, which gives an empty account and the company "b". The hash is thus
        // expected over the normalised parts, not over the raw arguments.
        const size_t second = head.find('-', 4);
        EXPECT_EQ(token.substr(head.size() + 1),
                  expected_hash(head.substr(0, 3), head.substr(4, second - 4), head.substr(second + 1)))
            << token;
    }
    EXPECT_NE(ident_token::make(5, " 123", "B").str(), ident_token::make(5, "123", "B").str());
    EXPECT_EQ(ident_token::make(5, nullptr, nullptr).str(), ident_token::make(5, "", "").str());
    // The sum is 3 for the version, 8 for the account, 11 for the company, 8 for the hash and 3
    // dashes.
    EXPECT_EQ(ident_token::make(5, "12345678", "Pepperstone").length(), 33u);
}

TEST(IdentToken, NormalisedVersion) {
    // The values 54 and 4000 matter here: a version is compared as a whole, and a leading digit 4
    // or 5 decides nothing.
    for (int v : {5, 54, 0, -1, 6, 4000}) EXPECT_EQ(ident_token::normalize_mt_version(v), 5) << v;
    EXPECT_EQ(ident_token::normalize_mt_version(4), 4);
}

TEST(IdentToken, ParseChecksTheHash) {
    const std::string good = ident_token::make(5, "12345678", "Pepperstone").str();
    const auto p = ident_token::parse(good);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.version, 5);
    EXPECT_EQ(p.account.str(), "12345678");
    EXPECT_EQ(p.company.str(), "pepperstone");
    // The hash begins at index 25: 3 + 1 + 8 + 1 + 11 + 1 characters come before it.
    EXPECT_EQ(p.hash.str(), good.substr(25));

    std::string upper = good;
    for (size_t i = 25; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    // A hash made of digits alone has no letters to raise, so the changed text would equal the
    // good one and still be valid.
    if (upper != good) {
        EXPECT_FALSE(ident_token::parse(upper).valid);
    }

    struct row {
        const char* token;
        int version;
        const char* account;
        const char* company;
        bool valid;
    };
    // With a wrong number of parts nothing is filled in. With four parts the texts are returned as
    // written, even when the hash does not fit, so the company keeps its capital here; callers
    // have to look at valid before using them.
    const row rows[] = {
        {"MT5-12345678-Pepperstone-deadbeef", 5, "12345678", "Pepperstone", false},
        {"MT5-12345678", 0, "", "", false},         // two parts only
        {"MT5-1-2", 0, "", "", false},              // two dashes
        {"MT5-1-2-3-4", 0, "", "", false},          // four dashes
        {"XX5-1-b-00000000", 0, "1", "b", false},   // no "MT": texts filled, version 0
        {"MT-1-b-00000000", 0, "1", "b", false},    // "MT" alone is too short
        {"MT4x-1-b-00000000", 4, "1", "b", false},  // the leading digits count
        {"MT5-1-b-", 5, "1", "b", false},           // an empty hash
        {"", 0, "", "", false},
    };
    for (const auto& r : rows) {
        const auto q = ident_token::parse(r.token);
        EXPECT_EQ(q.version, r.version) << r.token;
        EXPECT_EQ(q.account.str(), r.account) << r.token;
        EXPECT_EQ(q.company.str(), r.company) << r.token;
        EXPECT_EQ(q.valid, r.valid) << r.token;
    }
    EXPECT_FALSE(ident_token::parse(nullptr).valid);
    // A version the copier never writes still checks by the text as written.
    const std::string mt9 = "MT9-5-x-" + expected_hash("MT9", "5", "x");
    EXPECT_TRUE(ident_token::parse(mt9).valid);
    EXPECT_EQ(ident_token::parse(mt9).version, 9);
}

TEST(IdentToken, MatchesAndSelfTest) {
    const auto token = ident_token::make(4, "1001", "Acme");
    // The company is lowered on its way into the token, so "ACME" and "Acme" match the same one,
    // while another version or account does not.
    EXPECT_TRUE(ident_token::matches(token, 4, "1001", "ACME"));
    EXPECT_FALSE(ident_token::matches(token, 5, "1001", "Acme"));
    EXPECT_FALSE(ident_token::matches(token, 4, "1002", "Acme"));
    EXPECT_TRUE(ident_token::self_test());
    EXPECT_EQ(ident_token::hash8("MT5", "12345678", "pepperstone").str(),
              expected_hash("MT5", "12345678", "pepperstone"));
}
