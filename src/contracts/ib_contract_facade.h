#pragma once
// What the contract model, the mapping page and the sources ask of the IB target facade (ib_api): its contract
// store, the futures roll, the exchange rates, closing positions and its connection state. The facade implements this
// interface and installs itself; while none is installed every caller gets the neutral answer (no contract, not
// saved, no rate, no target ready).
#include <cstdint>
#include <memory>

#include "liball/std/gtstring.h"

class qv_ib_contract;
namespace ibapi {
class fa_allocation_map;
}

class ib_contract_facade {
public:
    using text = gtstring<char>;

    virtual ~ib_contract_facade() = default;

    // 2 while the active target is connected (syncing or synced), 1 while connecting, 0 otherwise.
    virtual int connected() const = 0;
    // The cached contract of the id; none (after asking a target for it) when it is not known; none for id < 1.
    virtual std::shared_ptr<qv_ib_contract> LOAD_CONTRACT(int32_t uid) = 0;
    // Saves the contract into the contract store; false for uid < 1 and on a failed save.
    virtual bool UPDATE_CONTRACT(std::shared_ptr<qv_ib_contract> contract) = 0;
    // Sets the stored contract's custom field and saves it; false when the uid has no stored contract.
    virtual bool UPDATE_CONTRACT_CUSTOM_FIELD(int32_t uid, const text& custom_field) = 0;
    // The next later future of the same symbol, type and currency, or none (a lookup is then started).
    virtual std::shared_ptr<qv_ib_contract> ROLL_FUTURE(int32_t uid) = 0;
    // Factor from the first currency into the second; 1.0 when a rate is missing.
    virtual double exchange_rate(const text& from, const text& to) = 0;
    // Closes the contract's positions in the accounts the filter names; the closing orders sent, joined by ",".
    virtual text CLOSE_POSITION(int32_t uid, const text& account_filter, const text& reference, int unused) = 0;

    // The target that contract requests go to.
    virtual int any_synced_target() = 0;
    // A target's connection state: 0 not connected (also no such target, or in error), 1 connecting, 2 synchronising,
    // 3 synced.
    virtual int TARGET_STATE(int target_id) const = 0;
    // Reloads the contracts of the mapping store into the facade's and the session's contract lists; the number
    // loaded. The text is not used.
    virtual int REFLECT_CONTRACTS_VEC(const text& filter) = 0;

    // What the sources ask; a facade that has no targets yet gives these answers.
    // True when the active target (the configured one, else the lowest-numbered synced one) can place orders.
    virtual bool can_place_orders() const { return false; }
    // True when at least one target is synced.
    virtual bool any_target_ready() const { return false; }
    // The target's net liquidation value; 0 or less when unknown.
    virtual double TARGET_NLV(int) const { return 0; }
    // The net liquidation value a connector's allocation trades against at the target (alloc_type 1: alloc_name is
    // an FA group, else an account; an empty name: the whole login); 0 or less when unknown.
    virtual double allocation_nlv(int, int, const text&) const { return 0; }
    // The FA allocation map; none while the facade keeps no allocations.
    virtual std::shared_ptr<ibapi::fa_allocation_map> allocation_map() const { return nullptr; }

    // The application's facade; install(nullptr) removes it.
    static void install(std::shared_ptr<ib_contract_facade> facade);
    static std::shared_ptr<ib_contract_facade> installed();
};
