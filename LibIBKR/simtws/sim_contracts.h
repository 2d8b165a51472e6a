#pragma once
// The simulator's small table of instruments, looked up by contract id or by symbol.
#include <optional>
#include <vector>

#include "LibIBKR/client/contract.h"

namespace simtws {

struct SimInstrument {
    tws::ContractDetails details;
    double price = 0;  // the price a market order fills at
};

const std::vector<SimInstrument>& instruments();
// By contract id when the request has one, else by symbol and (when given) security type and currency; its trading
// and liquid hours are today's regular session.
std::optional<SimInstrument> find_instrument(const tws::Contract& wanted);
// Every instrument that matches, in table order (a contract-details request is answered with all of them).
std::vector<SimInstrument> find_instruments(const tws::Contract& wanted);

}  // namespace simtws
