#pragma once
// The positions of all accounts in one contract, keyed by account code. Entries are never removed: a position
// closed at the broker stays with position 0.
#include <cstdint>
#include <memory>

#include "liball/std/qv_type_to_shared_ptr.h"
#include "src/contracts/ibapi_contract_position.h"
#include "src/contracts/qv_ib_contract.h"

class ibapi_contract_position_map : public qv_type_to_shared_ptr<gtstring<char>, ibapi_contract_position> {
public:
    using text = gtstring<char>;

    ibapi_contract_position_map(std::shared_ptr<qv_ib_contract> contract, int32_t contract_id);
    ~ibapi_contract_position_map() override;

    // The held contract's uid, else the id the book was created with.
    int32_t uidc() const;
    std::shared_ptr<qv_ib_contract> contract_of() const { return contract; }

    // Replaces the account's four numbers (creating its position); empty and nothing changed for an empty account.
    std::shared_ptr<ibapi_contract_position> update(const text& account, double position, double average_cost,
                                                    double daily_pnl, double unrealized_pnl);
    // (price - average cost) x position, for one account or summed over all (empty account); 0 for a price <= 0.
    double profit_and_loss_raw(double price, const text& account) const;
    double sum_signed_positions(const text& account) const;
    double sum_unsigned_positions(const text& account) const;
    // "LOCALSYM#DU111=2#DU222=-1"; with only_open, accounts at 0 are left out (empty when none is open).
    text dump(bool only_open) const;

private:
    template <typename Fn>
    double sum_over(const text& account, Fn value_of) const;

    std::shared_ptr<qv_ib_contract> contract;
    int32_t contract_id = 0;
};
