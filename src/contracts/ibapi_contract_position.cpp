/*
 * Holds one account's position in a contract behind the object's own lock. set() and values() move
 * the four numbers as one block, so values() cannot return a new size beside the old cost of the
 * same report. The text getters return copies made under the lock.
 */
#include "src/contracts/ibapi_contract_position.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "src/contracts/number_text.h"

ibapi_contract_position::ibapi_contract_position(const text& account_code, int32_t id) {
    qv_lock hold(*this);
    account = account_code;
    contract_id = id;
}

void ibapi_contract_position::describe(const text& sym, const text& type) {
    qv_lock hold(*this);
    if (!sym.empty()) symbol = sym;
    if (!type.empty()) security_type = type;
}

void ibapi_contract_position::set(const numbers& v) {
    qv_lock hold(*this);
    position = v.position;
    average_cost = v.average_cost;
    daily_pnl = v.daily_pnl;
    unrealized_pnl = v.unrealized_pnl;
}

ibapi_contract_position::numbers ibapi_contract_position::values() const {
    qv_lock hold(*this);
    return {position, average_cost, daily_pnl, unrealized_pnl};
}

ibapi_contract_position::text ibapi_contract_position::account_code() const {
    qv_lock hold(*this);
    return account;
}

ibapi_contract_position::text ibapi_contract_position::symbol_text() const {
    qv_lock hold(*this);
    return symbol;
}

ibapi_contract_position::text ibapi_contract_position::security_type_text() const {
    qv_lock hold(*this);
    return security_type;
}

ibapi_contract_position::text ibapi_contract_position::make_position_string(double size) {
    if (!(std::fabs(size) > 0.9)) return "0";  // a size that is no number shows as nothing held
    // Sizes within 1e-6 of a whole number go on to the grouped form; 2.5 leaves here as "2.5".
    if (std::fabs(size - std::round(size)) > 1e-6) return quantity_text(size);
    std::string digits = format_number("%.0f", size);
    size_t first = digits.empty() || digits[0] != '-' ? 0 : 1;
    // Works from the right, so the places still to visit do not shift: "-1234567" gets points at 5
    // and then 2, giving "-1.234.567". Counting from first keeps a point from landing right behind
    // the minus sign of "-123".
    for (size_t i = digits.size(); i > first + 3; i -= 3) digits.insert(i - 3, 1, '.');
    return digits;
}
