#pragma once
// The per-contract position books of all contracts, keyed by contract id. A book is created with the first
// position report of its contract; it asks the IB target facade for the contract, to which it keeps only a weak
// reference. Lock order: this book, then a per-contract book, then a position.
#include <cstdint>
#include <functional>
#include <memory>

#include "liball/std/qv_type_to_shared_ptr.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/ibapi_contract_position_map.h"

class ibapi_position_map : public qv_type_to_shared_ptr<int, ibapi_contract_position_map> {
public:
    using text = gtstring<char>;

    explicit ibapi_position_map(const std::shared_ptr<ib_contract_facade>& facade);
    ~ibapi_position_map() override;

    // Records one report; empty for an id below 1 or an empty account.
    std::shared_ptr<ibapi_contract_position> update(int32_t contract_id, const text& account, double position,
                                                    double average_cost, double daily_pnl, double unrealized_pnl);
    std::shared_ptr<ibapi_contract_position_map> contract_positions(int32_t contract_id) const;
    std::shared_ptr<ibapi_contract_position> contract_account_positions(int32_t contract_id, const text& account) const;
    double sum_signed_positions(int32_t contract_id, const text& account) const;
    double sum_unsigned_positions(int32_t contract_id, const text& account) const;
    // Takes no price, so it yields 0; valuation at a price goes through the per-contract book.
    double profit_and_loss_raw(int32_t contract_id, const text& account) const;

    // The symbol of a contract by its uid; false when the contract is not one the caller knows.
    using symbol_lookup = std::function<bool(int32_t uid, text& symbol)>;
    // One HTML table row per contract with a net position whose symbol the look-up gives.
    void position_snapshot_html(text& out, const text& separator, const symbol_lookup& symbol_of) const;
    void position_dump(text& out, const text& separator, bool only_open) const;

private:
    std::weak_ptr<ib_contract_facade> facade;
};
