/*
 * Builds account tokens and checks them. make normalises the version, reduces the company, has
 * hash8 digest those parts and joins everything with dashes; parse splits a token and recomputes
 * the hash from the parts it finds. This works because the hash covers the reduced company, not
 * the reported one, so a token can be checked without knowing the original name. matches goes the
 * other way and rebuilds the token from the account's data.
 */
#include "diDazodaVuvezu/src/ident_token.h"

#include <cstring>
#include <string>
#include <string_view>

#include "diDazodaVuvezu/src/product_tag.h"
#include "liball/std/hash_qv.h"

namespace ident_token {

namespace {

constexpr size_t company_limit = 16;
constexpr int sha256_kind = 1;

// Texts end at their first zero byte, as they do for the hash; the token never holds bytes the hash skipped.
std::string_view c_text(const qv_mfc_str& text) { return std::string_view(text.c_str()); }

// Explicit ranges are used instead of locale functions, so the same name gives the same token on
// every machine. "A.B-C Co" becomes "abc_co"; losing the dash matters, since parse splits on
// dashes.
std::string company_text(std::string_view company) {
    std::string out;
    for (unsigned char c : company) {
        // The limit counts characters kept, so dropped punctuation does not use it up.
        if (out.size() >= company_limit) break;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out.push_back(static_cast<char>(c));
        else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c == ' ') out.push_back('_');
        // punctuation and the bytes of non-ASCII characters are dropped
    }
    // Only a name with nothing kept becomes "NA"; a name of three spaces becomes "___".
    return out.empty() ? std::string("NA") : out;
}

// The leading decimal digits as a number; 0 when there are none. Saturates instead of overflowing.
int leading_number(std::string_view text) {
    // The value is at most 2147483647 before each multiplication, so the wider type cannot
    // overflow.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 2147483647) return 2147483647;
    }
    return static_cast<int>(value);
}

// The token of version 5, account "12345678" and company "Pepperstone" under the product tag.
constexpr const char* self_test_token = "MT5-12345678-pepperstone-2f3c5e93";

}  // namespace

int normalize_mt_version(int version) { return version == 4 ? 4 : 5; }

// The separators keep neighbouring parts apart: "1" with "23" and "12" with "3" give different
// inputs. Changing the order, the separators or the tag would invalidate the tokens already
// issued.
qv_mfc_str hash8(const qv_mfc_str& version_text, const qv_mfc_str& account, const qv_mfc_str& company) {
    std::string input;
    input.append(c_text(version_text)).append("|").append(c_text(account)).append("|");
    input.append(c_text(company)).append("|").append(product_tag);
    qv_hash_module sha(sha256_kind);
    sha.from_string(qv_mfc_str(input));
    return qv_mfc_str(sha.to_hex_string().str().substr(0, 8));
}

qv_mfc_str make(int version, const qv_mfc_str& account, const qv_mfc_str& company) {
    const qv_mfc_str version_text(std::string("MT") + std::to_string(normalize_mt_version(version)));
    const qv_mfc_str company_part(company_text(c_text(company)));
    // The account is not reduced like the company. One that holds a dash gives a token that parse
    // turns down, though matches still accepts it.
    const qv_mfc_str account_part{std::string(c_text(account))};
    const qv_mfc_str hash = hash8(version_text, account_part, company_part);
    return qv_mfc_str(version_text.str() + "-" + account_part.str() + "-" + company_part.str() + "-" + hash.str());
}

parsed parse(const qv_mfc_str& token) {
    parsed out;
    const std::string_view t = c_text(token);
    const size_t d1 = t.find('-');
    if (d1 == std::string_view::npos) return out;
    const size_t d2 = t.find('-', d1 + 1);
    if (d2 == std::string_view::npos) return out;
    const size_t d3 = t.find('-', d2 + 1);
    if (d3 == std::string_view::npos) return out;
    // A fourth dash makes the split ambiguous. Like the earlier exits, this one returns the
    // untouched record: version 0, empty parts, valid false.
    if (t.find('-', d3 + 1) != std::string_view::npos) return out;

    const std::string_view first = t.substr(0, d1);
    out.account = qv_mfc_str(std::string(t.substr(d1 + 1, d2 - d1 - 1)));
    out.company = qv_mfc_str(std::string(t.substr(d2 + 1, d3 - d2 - 1)));
    out.hash = qv_mfc_str(std::string(t.substr(d3 + 1)));
    if (first.size() > 2 && first.substr(0, 2) == "MT") {
        out.version = leading_number(first.substr(2));
        // The first part is hashed as written, without normalising, so the check depends on the
        // exact text: an upper-case letter in the company or in the hash makes it fail.
        out.valid = hash8(qv_mfc_str(std::string(first)), out.account, out.company).str() == out.hash.str();
    }
    return out;
}

// The version is normalised by make, so 54 matches a token that starts with "MT5".
bool matches(const qv_mfc_str& token, int version, const qv_mfc_str& account, const qv_mfc_str& company) {
    return make(version, account, company).str() == token.str();
}

bool self_test() {
    const qv_mfc_str token = make(5, "12345678", "Pepperstone");
    // 33 is 3 + 8 + 11 + 8 characters for the parts plus three dashes.
    if (token.length() != 33 || token.str() != self_test_token) return false;
    const parsed back = parse(token);
    if (!back.valid || back.version != 5 || back.account.str() != "12345678") return false;
    if (parse("MT5-12345678-Pepperstone-deadbeef").valid) return false;
    return make(54, "12345678", "Pepperstone").str() == token.str();
}

}  // namespace ident_token
