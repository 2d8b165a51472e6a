// The contract store of the facade is built by its own change; until then the facade answers as the contract
// model's neutral facade does: no contract, nothing saved, no later future, nothing reloaded.
#include "src/ib/ib_api.h"

std::shared_ptr<qv_ib_contract> ib_api::LOAD_CONTRACT(int32_t) { return nullptr; }
bool ib_api::UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract>) { return false; }
bool ib_api::UPDATE_CONTRACT_CUSTOM_FIELD(int32_t, const ib_contract_facade::text&) { return false; }
std::shared_ptr<qv_ib_contract> ib_api::ROLL_FUTURE(int32_t) { return nullptr; }
int ib_api::REFLECT_CONTRACTS_VEC(const ib_contract_facade::text&) { return 0; }
