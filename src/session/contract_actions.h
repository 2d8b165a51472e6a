#pragma once
// Changing one feature of a contract and removing contracts. Operations (on_core.h); no frontend calls them yet.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class zorb_contract;

namespace core::actions {

// Which feature contract_set changes.
enum contract_field : int {
    contract_spl = 0,  // shares per lot, a whole number
    contract_pm = 1,   // price multiplier
    contract_po = 2,   // price offset
};

// Sets the feature under the contract's lock and stores the contract. A value that is not a whole number (shares
// per lot) or not a finite number, an unknown field or no contract change and store nothing.
void contract_set(std::shared_ptr<zorb_contract> contract, contract_field field, const std::string& value);

// Marks the contracts removed in the contract map and removes them from the contract store, except those a mapping
// row or basket names.
void remove_contracts(const std::vector<int32_t>& uids);

}  // namespace core::actions
