/*
 * Keeps one position object per account for a single contract and answers sums, profit and dumps
 * from them. The book's lock is taken first and each position's lock inside it, through set() and
 * values(), so code holding a position's lock must not call into the book. update() reuses an
 * account's existing object, so pointers handed out earlier see the later numbers.
 */
#include "src/contracts/ibapi_contract_position_map.h"

#include <cmath>

#include "src/contracts/number_text.h"

// The parameter c has been moved from by the time contract_id is set, so that initialiser reads
// the member contract. This relies on contract being declared before contract_id.
ibapi_contract_position_map::ibapi_contract_position_map(std::shared_ptr<qv_ib_contract> c, int32_t id)
    : contract(std::move(c)), contract_id(contract ? contract->uidc : id) {}

ibapi_contract_position_map::~ibapi_contract_position_map() { qv_lock hold(*this); }

int32_t ibapi_contract_position_map::uidc() const { return contract ? contract->uidc : contract_id; }

std::shared_ptr<ibapi_contract_position> ibapi_contract_position_map::update(const text& account, double position,
                                                                             double average_cost, double daily_pnl,
                                                                             double unrealized_pnl) {
    if (account.empty()) return {};
    qv_lock hold(*this);
    auto& slot = items[account];
    if (!slot) slot = std::make_shared<ibapi_contract_position>(account, contract_id);
    slot->set({position, average_cost, daily_pnl, unrealized_pnl});
    return slot;
}

// An empty account sums over all entries, and a named account without an entry counts as 0.
// value_of receives a copy of the four numbers taken together under the position's lock.
template <typename Fn>
double ibapi_contract_position_map::sum_over(const text& account, Fn value_of) const {
    qv_lock hold(*this);
    if (!account.empty()) {
        auto found = items.find(account);
        return found == items.end() || !found->second ? 0 : value_of(found->second->values());
    }
    double sum = 0;
    for (const auto& entry : items)
        if (entry.second) sum += value_of(entry.second->values());
    return sum;
}

double ibapi_contract_position_map::profit_and_loss_raw(double price, const text& account) const {
    // Written as a negation so that a NaN price also yields 0. At price 12, a short of 3 with
    // average cost 10 gives (12 - 10) x -3 = -6.
    if (!(price > 0)) return 0;
    return sum_over(
        account, [price](const ibapi_contract_position::numbers& v) { return (price - v.average_cost) * v.position; });
}

double ibapi_contract_position_map::sum_signed_positions(const text& account) const {
    return sum_over(account, [](const ibapi_contract_position::numbers& v) { return v.position; });
}

// Long 5 in one account and short 3 in another give 8 here, but 2 from sum_signed_positions.
double ibapi_contract_position_map::sum_unsigned_positions(const text& account) const {
    return sum_over(account, [](const ibapi_contract_position::numbers& v) { return std::fabs(v.position); });
}

gtstring<char> ibapi_contract_position_map::dump(bool only_open) const {
    qv_lock hold(*this);
    std::string pieces;
    for (const auto& entry : items) {
        if (!entry.second) continue;
        double position = entry.second->values().position;
        if (only_open && position == 0) continue;
        if (!pieces.empty()) pieces += '#';
        pieces += entry.first.str() + "=" + format_number("%.0f", position);
    }
    // Leaves before the local symbol is added, so a contract with nothing open gives no text at
    // all; without only_open the symbol appears even when there are no accounts.
    if (only_open && pieces.empty()) return {};
    std::string out = contract ? contract->local_symbol.str() : std::string();
    if (!out.empty() && !pieces.empty()) out += '#';
    return out + pieces;
}
