#include "src/core/token_hint.h"

namespace core {

std::string token_hint(const std::string& token) {
    // No token: nothing to hint at (an IBKR or remote source, a new target).
    if (token.empty()) return {};
    return "\u2026" + (token.size() > 4 ? token.substr(token.size() - 4) : std::string());
}

}  // namespace core
