#pragma once
// A tradable contract as the copier sees it: its IB contract (the native contract) with the contract's features,
// the arithmetic from source lots to order sizes, the automatic roll of futures, the exchange rate into the
// account's base currency, and the warnings about its expiry.
#include <cstdint>
#include <memory>

#include "src/ibutcontract/contract_features.h"

class zorb_metatrader;

class zorb_contract : public contract_features, public std::enable_shared_from_this<zorb_contract> {
public:
    using text = gtstring<char>;

    zorb_contract(std::shared_ptr<qv_ib_contract> native, std::shared_ptr<contract_config> config);
    ~zorb_contract() override;

    // Applies the configured lot default when the features gave no positive lot factor and no fixed size.
    void autoset_lotsizefactor();
    bool valid() const { return !is_expired(); }
    bool is_expired() const;
    // false marks the contract removed.
    void load(bool flag);
    bool load() const;
    // Same uid: takes over the exchange. Other uid (a roll): the features follow, the old contract is retired.
    bool UpdateNativeContract(std::shared_ptr<qv_ib_contract> new_native, bool mark, bool save);
    bool update_db();
    void exchange(const text& value);

    text symbol() const;  // the local symbol
    text underlying() const;
    text sectype() const;
    int32_t isectype() const;
    text expiry() const;
    text exchange() const;
    text currency() const;
    double multiplier() const;
    text multiplier_str() const;
    text right() const;
    double strike() const;
    double mintick() const;
    void mintick(double value);
    // The contract id (uidc()) and the tick read together: each read on its own takes the contract's lock, and an
    // order's path needs both for every target. The tick is 0 when the contract knows none (mintick() answers 1.0
    // then), so that prices are not rounded.
    struct id_and_tick {
        int32_t uidc = 0;
        double mintick = 0.0;
    };
    id_and_tick uidc_and_mintick() const;
    double bid() const;
    double ask() const;
    double last() const;
    text format_price(double price) const;

    // Source lots to an order size: spl x lots rounded (halves away from zero), or the fixed size -spl. A size
    // that cannot be represented (NaN, beyond the 32-bit range) gives 0: no order rather than a wrong one.
    int32_t order_size(double lots, const std::shared_ptr<zorb_metatrader>& source);
    double lotsize(double size, const std::shared_ptr<zorb_metatrader>& source);
    double positions(const text& account) const;
    double unrealized_pl();
    int32_t update_is_base_currency(bool force);
    double update_ex_rate();
    bool close_position(double size, const text& account);
    bool request_market_data(int tick_id, const std::shared_ptr<zorb_metatrader>& source) { return false; }
    int market_data_total_subscriptions() const { return 0; }
    void update_position(double, double, double, double, const text&) {}

    text mt_symbols() const;
    int32_t hours_to_expiry() const;
    bool CheckAutoRolling(bool force);
    static bool is_forex_pair_symbol(const text& value);

    // Files an expiry warning (1 to 72 hours left: expires soon; none left: expired) in the session's list.
    void check_warn_expiry();
    void warn_invalid();

    double ex_rate = 0;
    uint32_t ex_rate_tick = 0;
    int32_t is_base_currency = 0;  // 1 base currency, -1 not (or CASH), 0 not determined

private:
    void file_warning(const text& message, int32_t kind);
};
