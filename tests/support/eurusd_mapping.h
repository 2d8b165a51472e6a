#pragma once
// The mapping row most copy tests start from: in the set `set`, the MetaTrader symbol EURUSD sent to the EUR.USD
// cash contract (conid 12087792, stored in the mapping store), 100000 units a lot. Answers the row as saved, its id
// set (0 when the store refused it). Header only: the binaries that use it link the mapping library.
#include <cstdint>

#include "src/mapping/mapping_db.h"

namespace vlx_test {

inline mapping::mapping_row save_eurusd_to_cash(int64_t set) {
    mapping::contract_row contract;
    contract.conid = 12087792;
    contract.symbol = "EUR";
    contract.sec_type = "CASH";
    contract.currency = "USD";
    mapping::mapping_row row;
    row.set_id = set;
    row.symbol = "EURUSD";
    row.target_ref = mapping::db().contract_save(contract);
    row.conv_fac = 100000;
    row.id = mapping::db().mapping_save(row);
    return row;
}

}  // namespace vlx_test
