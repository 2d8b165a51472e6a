#include "src/ibutcontract/contract_session.h"

#include <exception>

#include "liball/std/slot.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace contract_session {

namespace {
slot<std::shared_ptr<zorb_contract_map>> map_slot;
slot<base_currency_source> currency_slot;
slot<mt_symbols_source> symbols_slot;
}  // namespace

void install_contract_map(std::shared_ptr<zorb_contract_map> map) { map_slot.install(std::move(map)); }

void install_base_currency(base_currency_source source) { currency_slot.install(std::move(source)); }

void install_mt_symbols(mt_symbols_source source) { symbols_slot.install(std::move(source)); }

std::shared_ptr<zorb_contract_map> contract_map() { return map_slot.get(); }

gtstring<char> base_currency() {
    const auto source = currency_slot.get();
    return source ? source() : gtstring<char>();
}

std::vector<std::string> mt_symbols(int32_t conid) {
    const auto source = symbols_slot.get();
    if (!source) return {};
    try {
        return source(conid);
    } catch (const std::exception&) {
        return {};
    }
}

bool symbol_of(int32_t uid, gtstring<char>& symbol) {
    auto map = contract_map();
    auto contract = map ? map->uid_to_contract(uid) : nullptr;
    if (!contract) return false;
    symbol = contract->symbol();
    return true;
}

}  // namespace contract_session
