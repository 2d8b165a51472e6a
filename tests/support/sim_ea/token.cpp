/*
 * Reduces the company name first, because the same reduced form goes into both the hashed text and
 * the visible token, then appends a short digest of the joined parts.
 */
#include "tests/support/sim_ea/token.h"

#include <openssl/sha.h>

#include <cstdio>

#include "diDazodaVuvezu/src/product_tag.h"

namespace sim_ea {

std::string ident_token(int mt_version, const std::string& account, const std::string& company) {
    const std::string version = mt_version == 4 ? "MT4" : "MT5";
    std::string short_company;
    for (char c : company) {
        // Tested before a character is added, so dropped characters do not use up the limit: "Acme
        // Ltd. 7" becomes "acme_ltd_7".
        if (short_company.size() == 16) break;
        if (c >= 'A' && c <= 'Z') short_company += static_cast<char>(c + ('a' - 'A'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) short_company += c;
        else if (c == ' ') short_company += '_';
    }
    if (short_company.empty()) short_company = "NA";

    const std::string input = version + "|" + account + "|" + short_company + "|" + ::ident_token::product_tag;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // Two digits for each of four digest bytes, plus the terminating NUL.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return version + "-" + account + "-" + short_company + "-" + hex;
}

}  // namespace sim_ea
