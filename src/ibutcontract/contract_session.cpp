#include "src/ibutcontract/contract_session.h"

#include <exception>
#include <mutex>

#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace contract_session {

namespace {
std::mutex mtx;
std::shared_ptr<zorb_contract_map> map_slot;
base_currency_source currency_slot;
mt_symbols_source symbols_slot;
}  // namespace

void install_contract_map(std::shared_ptr<zorb_contract_map> map) {
    std::lock_guard<std::mutex> hold(mtx);
    map_slot = std::move(map);
}

void install_base_currency(base_currency_source source) {
    std::lock_guard<std::mutex> hold(mtx);
    currency_slot = std::move(source);
}

void install_mt_symbols(mt_symbols_source source) {
    std::lock_guard<std::mutex> hold(mtx);
    symbols_slot = std::move(source);
}

std::shared_ptr<zorb_contract_map> contract_map() {
    std::lock_guard<std::mutex> hold(mtx);
    return map_slot;
}

gtstring<char> base_currency() {
    base_currency_source source;
    {
        std::lock_guard<std::mutex> hold(mtx);
        source = currency_slot;
    }
    return source ? source() : gtstring<char>();
}

std::vector<std::string> mt_symbols(int32_t conid) {
    mt_symbols_source source;
    {
        std::lock_guard<std::mutex> hold(mtx);
        source = symbols_slot;
    }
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
