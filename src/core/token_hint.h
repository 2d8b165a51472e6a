#pragma once
// How a token (a source's ident token, a Signal API client's credential) is named wherever it is shown or logged.
#include <string>

namespace core {

// "…" and the last four bytes of a token: enough to tell tokens apart, never enough to use one ("…" alone for a
// token of four bytes or fewer, empty for none).
std::string token_hint(const std::string& token);

}  // namespace core
