/*
 * Turns a text of account names into a list in capitals, and such a list back into one text for
 * display.
 */
#include "src/routing/account_list.h"

#include <cctype>

namespace routing::acct {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    // The added comma closes the last piece, so "du1;du2" gives DU1 and DU2 without extra code
    // after the loop.
    for (const char c : text + ",") {
        const auto u = static_cast<unsigned char>(c);
        if (c == ',' || c == ';' || std::isspace(u)) {
            if (!piece.empty()) out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += static_cast<char>(std::toupper(u));
        }
    }
    return out;
}

std::string format_list(const std::vector<std::string>& accounts) {
    std::string out;
    for (const std::string& a : accounts) {
        if (!out.empty()) out += ", ";
        out += a;
    }
    return out;
}

}  // namespace routing::acct
