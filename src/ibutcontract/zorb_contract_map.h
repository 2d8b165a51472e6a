#pragma once
// The session's table of known contracts by uid (the broker's contract id), with the books of what IB reports
// about the target accounts (positions, cash), the contracts to warn about and the native contracts retired by a
// futures roll. Lock order: the map lock, then a table's lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "liball/std/qv_type_to_shared_ptr.h"
#include "liball/std/qv_type_to_type.h"
#include "src/contracts/ibapi_currency_map.h"
#include "src/contracts/ibapi_position_map.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/ibutcontract/contract_config.h"
#include "src/ibutcontract/warn_contracts.h"
#include "src/ibutcontract/zorb_contract.h"

class zorb_contract_map : public std::enable_shared_from_this<zorb_contract_map> {
public:
    using text = gtstring<char>;

    // The position book takes the installed IB target facade (weakly).
    explicit zorb_contract_map(std::shared_ptr<contract_config> config);
    virtual ~zorb_contract_map();
    zorb_contract_map(const zorb_contract_map&) = delete;
    zorb_contract_map& operator=(const zorb_contract_map&) = delete;

    // Waits for a running writer; changes nothing.
    void cleanup();
    // Adds the contract under its uid unless the uid is known (then true and nothing changes).
    bool update_contract(std::shared_ptr<zorb_contract> contract);
    // Adopts an IB contract: a known uid only takes a named venue as its exchange; an unknown one is created.
    std::shared_ptr<zorb_contract> migrate_contract(std::shared_ptr<qv_ib_contract> contract, bool save);
    // Adopts the stored IB contract of the uid from the IB target facade.
    std::shared_ptr<zorb_contract> migrate_contract(int32_t uid, bool unused);
    int migrate_contract_vec(std::vector<std::shared_ptr<qv_ib_contract>>& contracts, bool save);
    size_t export_elements_const(std::vector<std::shared_ptr<zorb_contract>>& out) const;
    std::shared_ptr<zorb_contract> uid_to_contract(int32_t uid) const;
    std::shared_ptr<zorb_contract> rem_contract(int32_t uid);
    // Marks the native contract removed; the contract stays in the table.
    bool del_contract(int32_t uid);
    void retireContract(std::shared_ptr<qv_ib_contract> contract);
    int request_market_data_uid(int32_t uid, int unused) const;
    // Rolls every future that is due; rolled and uids (the uid before the roll) come together or not at all.
    int CheckAutoRolling(bool force, std::vector<std::shared_ptr<zorb_contract>>* rolled, std::vector<int>* uids);
    // One contract's, or for uid <= 0 every contract's, unrealized P&L in the master login's base currency.
    double unrealized_pl(int32_t uid) const;
    // Books one IB position report and raises a core event of kind 11 with the position.
    void update_position(int32_t uid, double position, double average_cost, double daily_pnl, double unrealized_pnl,
                         const text& account, const text& symbol, const text& security_type);
    void update_cash_position(double amount, const text& currency, const text& account);
    // Imports nothing: stored contracts enter through the IB target facade.
    int import_database(const text& path) { return 0; }

    std::shared_ptr<qv_ib_contract> retired(int32_t uid) const { return retired_table.get(uid); }

    qvZORB_warn_contracts warn_contracts;
    qv_type_to_type<int, int> spare{"qv_type_to_type", true};
    std::shared_ptr<contract_config> config;
    std::shared_ptr<ibapi_position_map> position_map;

private:
    qv_type_to_shared_ptr<int, zorb_contract> contracts{"qv_type_to_shared_ptr"};

public:
    ibapi_currency_map currency_map;

private:
    qv_type_to_shared_ptr<int, qv_ib_contract> retired_table{"qv_type_to_shared_ptr"};
    mutable std::recursive_mutex map_mtx;
};
