#pragma once
// The session's contract map and what the contract records read of the rest of the session: the master login's
// base currency and the MetaTrader symbols mapped to a contract. The global state installs the map and the
// base-currency source when it builds them, the symbol mapping its lookup; until then the answers are empty.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "liball/std/gtstring.h"

class zorb_contract_map;

namespace contract_session {

using base_currency_source = std::function<gtstring<char>()>;
// May throw when the mapping store cannot be read.
using mt_symbols_source = std::function<std::vector<std::string>(int32_t conid)>;

void install_contract_map(std::shared_ptr<zorb_contract_map> map);
void install_base_currency(base_currency_source source);
void install_mt_symbols(mt_symbols_source source);

std::shared_ptr<zorb_contract_map> contract_map();
// The master login's base currency; empty before the account information arrived.
gtstring<char> base_currency();
// The MetaTrader symbols mapped to or from the contract; empty when there are none or the lookup fails.
std::vector<std::string> mt_symbols(int32_t conid);
// The symbol of the session map's contract of that uid; false when the map does not hold it.
bool symbol_of(int32_t uid, gtstring<char>& symbol);

}  // namespace contract_session
