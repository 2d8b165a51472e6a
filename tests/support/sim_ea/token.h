#pragma once
// The ident token as the EA side forms it from its own identity: "MT4"/"MT5", the account, the company reduced to
// at most 16 characters of a-z, 0-9 and "_" ("NA" when none), and the first 8 hex digits of the SHA-256 of
// "<version>|<account>|<company>|<product tag>", joined by "-". Written apart from the copier's code; only the
// product tag is shared.
#include <string>

namespace sim_ea {

std::string ident_token(int mt_version, const std::string& account, const std::string& company);

}  // namespace sim_ea
