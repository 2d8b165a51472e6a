// Lots, sizes, money and the base currency of a contract record.
#include <cmath>
#include <string>

#include "src/config/platform.h"
#include "src/contracts/contract_log.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/text_forms.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract.h"
#include "src/ibutcontract/zorb_contract_map.h"

// Leaves a positive factor alone, and a negative one if it was set explicitly, as that means a
// fixed size. A NaN is kept too, and order_size turns it into 0. What remains, zero or an unset
// negative, is replaced by the default for the security type.
void zorb_contract::autoset_lotsizefactor() {
    if (spl > 0 || std::isnan(spl)) return;
    if (spl_set && spl < 0) return;
    auto n = native_contract();
    int32_t code = n ? n->sec_type_code : -1;
    const char* key = nullptr;
    double fallback = 1;
    switch (code) {
        case 0:
            key = "/contract/DefSharesPerLot/Stk";
            fallback = 10;
            break;
        case 1:
            key = "/contract/DefSharesPerLot/Opt";
            fallback = 1;
            break;
        case 2:
            key = "/contract/DefSharesPerLot/Fut";
            fallback = 1;
            break;
        case 4:
            key = "/contract/DefSharesPerLot/Fop";
            fallback = 1;
            break;
        case 5:
            key = "/contract/DefSharesPerLot/Cash";
            fallback = 100000;
            break;
        case 9: {
            // n cannot be null here: without a native contract the code is -1, which leads to the
            // default branch.
            text tested = n->local_symbol.empty() ? n->symbol : n->local_symbol;
            if (is_forex_pair_symbol(tested)) {
                key = "/contract/DefSharesPerLot/Cash";
                fallback = 100000;
            } else {
                key = "/contract/DefSharesPerLot/Stk";
                fallback = 10;
            }
            break;
        }
        default: break;
    }
    // The configured number wins over the fallback. A type without a key, or a record without a
    // configuration, takes the fallback as it stands, which is 1 for an unlisted type.
    spl = key && config ? config->number(key, fallback) : fallback;
    contract_log::printa(4, "autoset_lotsizefactor", false,
                         "contract lot factor not set, using the %d default: conid=%d symbol=%s shares_per_lot=%.0f",
                         code, n ? n->uidc : 0, n ? n->local_symbol.c_str() : "", spl);
}

int32_t zorb_contract::order_size(double lots, const std::shared_ptr<zorb_metatrader>&) {
    qv_lock hold(*this);
    // At a factor of 10, 0.25 lots give 2.5 and round to 3, and -0.25 lots give -3. At -3 the size
    // is 3 whatever the lots are, and a fraction in a fixed size is cut off.
    double size = spl > 0 ? std::round(spl * lots) : std::trunc(-spl);
    // The range has to be tested while the value is still a double, because converting one that
    // does not fit is undefined behaviour.
    if (!std::isfinite(size) || size > INT32_MAX || size < INT32_MIN) {
        contract_log::printa(
            2, "order_size", false,
            "contract %d: the order size of %f lots at %f shares per lot cannot be represented - 0 used", uidc(), lots,
            spl);
        return 0;
    }
    return static_cast<int32_t>(size);
}

// Turns a size back into lots without rounding: 25 at a factor of 10 gives 2.5. With a fixed size
// the argument is ignored and that size itself is returned; a factor of 0 gives 0 instead of a
// division by zero.
double zorb_contract::lotsize(double size, const std::shared_ptr<zorb_metatrader>&) {
    qv_lock hold(*this);
    if (spl > 0) return size / spl;
    if (spl < 0) return -spl;
    return 0;
}

double zorb_contract::positions(const text& account) const {
    auto map = contract_session::contract_map();
    return map ? map->position_map->sum_signed_positions(uidc(), account) : 0;
}

double zorb_contract::unrealized_pl() {
    auto map = contract_session::contract_map();
    auto book = map ? map->position_map->contract_positions(uidc()) : nullptr;
    if (!book) return 0;
    // No current prices reach the copier, so the book is asked at price 0, which values every position at 0.
    double raw = book->profit_and_loss_raw(0, text());
    // Leaves before update_ex_rate, which may have to ask the facade for a rate.
    if (raw == 0) return 0;
    return raw * multiplier() * update_ex_rate();
}

int32_t zorb_contract::update_is_base_currency(bool force) {
    if (isectype() == 5) {
        is_base_currency = -1;
        return -1;
    }
    // Only a determined answer is kept. 0 is worked out anew on each call, so the flag settles
    // once the base currency becomes known; force also renews a settled one.
    if (is_base_currency != 0 && !force) return is_base_currency;
    text base = contract_session::base_currency();
    if (base.empty()) is_base_currency = 0;
    else is_base_currency = equal_ignoring_case(currency().str(), base.str()) ? 1 : -1;
    return is_base_currency;
}

double zorb_contract::update_ex_rate() {
    if (is_base_currency == 0 && update_is_base_currency(false) == 0) return 1.0;
    uint32_t now = platform::tick_ms32();
    // The unsigned difference stays right when the 32-bit counter wraps: from 4294967290 to 10 it
    // is 16. A rate is reused for up to 50000 ms.
    if (static_cast<uint32_t>(now - ex_rate_tick) <= 50000 && ex_rate > 0) return ex_rate;
    auto facade = ib_contract_facade::installed();
    // A failed lookup leaves 0 here, which the test above does not accept as cached, so the next
    // call asks again. Callers meanwhile get 1.0 and their amounts stay unconverted.
    ex_rate = facade ? facade->exchange_rate(currency(), contract_session::base_currency()) : 0;
    ex_rate_tick = now;
    return ex_rate > 0 ? ex_rate : 1.0;
}

// The size is not used; the facade receives the uid and the account. true means the request was
// handed over, not that the position is closed.
bool zorb_contract::close_position(double, const text& account) {
    int32_t uid = uidc();
    if (uid <= 0) return false;
    auto facade = ib_contract_facade::installed();
    if (!facade) return false;
    facade->CLOSE_POSITION(uid, account, text(), 200);
    return true;
}
