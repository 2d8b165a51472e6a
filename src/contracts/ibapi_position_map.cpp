/*
 * Routes each position report to the book of its contract, creating the book on the first report,
 * and passes questions on to that book. The snapshot and the dump first export the book pointers
 * into a vector and walk that, taking no lock of this map around the loop. Their lines for
 * different contracts can therefore stem from different moments.
 */
#include "src/contracts/ibapi_position_map.h"

#include <cmath>
#include <vector>

#include "src/contracts/position_rows.h"

ibapi_position_map::ibapi_position_map(const std::shared_ptr<ib_contract_facade>& f) : facade(f) {}

ibapi_position_map::~ibapi_position_map() { qv_lock hold(*this); }

std::shared_ptr<ibapi_contract_position> ibapi_position_map::update(int32_t contract_id, const text& account,
                                                                    double position, double average_cost,
                                                                    double daily_pnl, double unrealized_pnl) {
    if (contract_id < 1 || account.empty()) return {};
    qv_lock hold(*this);
    auto& slot = items[contract_id];
    if (!slot) {
        std::shared_ptr<qv_ib_contract> contract;
        // LOAD_CONTRACT runs while this map is locked, so an implementation must not wait for
        // another thread that needs the map.
        if (auto f = facade.lock()) contract = f->LOAD_CONTRACT(contract_id);
        // The book is created even when the facade is gone or does not know the contract; its
        // uidc() then answers with contract_id. Later reports find the slot filled and do not ask
        // for the contract again.
        slot = std::make_shared<ibapi_contract_position_map>(contract, contract_id);
    }
    return slot->update(account, position, average_cost, daily_pnl, unrealized_pnl);
}

std::shared_ptr<ibapi_contract_position_map> ibapi_position_map::contract_positions(int32_t contract_id) const {
    return get(contract_id);
}

std::shared_ptr<ibapi_contract_position> ibapi_position_map::contract_account_positions(int32_t contract_id,
                                                                                        const text& account) const {
    if (contract_id < 1) return {};
    auto book = get(contract_id);
    return book ? book->get(account) : nullptr;
}

// A contract without a book gives 0, the same answer as a book whose positions are all closed.
double ibapi_position_map::sum_signed_positions(int32_t contract_id, const text& account) const {
    if (contract_id < 1) return 0;
    auto book = get(contract_id);
    return book ? book->sum_signed_positions(account) : 0;
}

double ibapi_position_map::sum_unsigned_positions(int32_t contract_id, const text& account) const {
    if (contract_id < 1) return 0;
    auto book = get(contract_id);
    return book ? book->sum_unsigned_positions(account) : 0;
}

double ibapi_position_map::profit_and_loss_raw(int32_t, const text&) const { return 0; }

void ibapi_position_map::position_snapshot_html(text& out, const text& separator,
                                                const symbol_lookup& symbol_of) const {
    std::vector<std::shared_ptr<ibapi_contract_position_map>> books;
    export_elements_const(books);
    for (const auto& book : books) {
        if (!book) continue;
        double net = book->sum_signed_positions(text());
        // The test is on the net over all accounts: long 2 in one and short 2 in another leave no
        // row. One NaN position makes the whole sum NaN, which would pass the comparison with 0,
        // hence the second test.
        if (net == 0 || std::isnan(net)) continue;
        text symbol;
        // Decided before anything is written, so a skipped contract leaves no stray separator in
        // out.
        if (!symbol_of || !symbol_of(book->uidc(), symbol)) continue;
        if (!out.empty()) out.str() += separator.str();
        out.str() += size_row(symbol.str(), net);
    }
}

void ibapi_position_map::position_dump(text& out, const text& separator, bool only_open) const {
    std::vector<std::shared_ptr<ibapi_contract_position_map>> books;
    export_elements_const(books);
    for (const auto& book : books) {
        if (!book) continue;
        if (only_open && book->sum_signed_positions(text()) == 0) continue;
        // The dump is appended to what out already holds, with the separator in between; a caller
        // who wants only the dump passes an empty text.
        if (!out.empty()) out.str() += separator.str();
        out.str() += book->dump(only_open).str();
    }
}
