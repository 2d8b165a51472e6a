/*
 * Keeps one shared record per contract id and takes in what IB reports about contracts, positions
 * and cash. Contracts enter through migrate_contract or update_contract, which look up and add
 * under the map lock so that two threads cannot both create a record for one uid. A position
 * report first makes sure its contract is known, then goes to the position book, and raises an
 * event only if something changed. Operations over the whole table work on an exported copy, so
 * contracts can call back into the map while it runs.
 */
#include "src/ibutcontract/zorb_contract_map.h"

#include <string>

#include "src/contracts/ib_contract_facade.h"
#include "src/contracts/text_forms.h"
#include "src/core/core_events.h"

// The facade given to the position book is the one installed at this moment, whereas
// migrate_contract asks for the current one at each call.
zorb_contract_map::zorb_contract_map(std::shared_ptr<contract_config> c)
    : config(std::move(c)), position_map(std::make_shared<ibapi_position_map>(ib_contract_facade::installed())) {}

zorb_contract_map::~zorb_contract_map() { cleanup(); }

void zorb_contract_map::cleanup() {
    std::lock_guard<std::recursive_mutex> hold(map_mtx);
    qv_lock table(contracts);
}

bool zorb_contract_map::update_contract(std::shared_ptr<zorb_contract> contract) {
    std::lock_guard<std::recursive_mutex> hold(map_mtx);
    if (!contract) return false;
    // The uid has to be read before the pointer is moved into the table.
    int32_t uid = contract->uidc();
    if (uid <= 0) return false;
    if (!contracts.get(uid)) contracts.add(uid, std::move(contract));
    return true;
}

std::shared_ptr<zorb_contract> zorb_contract_map::migrate_contract(std::shared_ptr<qv_ib_contract> ib, bool save) {
    std::lock_guard<std::recursive_mutex> hold(map_mtx);
    if (!ib || ib->uidc <= 0) return {};
    auto known = contracts.get(ib->uidc);
    if (known) {
        text venue = ib->exchange.empty() ? text("SMART") : ib->exchange;
        // SMART names no particular venue, so it does not overwrite one the record already has: a
        // record on NYSE stays there when the same contract arrives with SMART or an empty
        // exchange.
        if (!equal_ignoring_case(venue.str(), "SMART")) known->exchange(venue);
    } else {
        known = std::make_shared<zorb_contract>(ib, config);
        contracts.add(ib->uidc, known);
    }
    if (save)
        if (auto facade = ib_contract_facade::installed()) facade->UPDATE_CONTRACT(ib);
    return known;
}

std::shared_ptr<zorb_contract> zorb_contract_map::migrate_contract(int32_t uid, bool) {
    auto facade = ib_contract_facade::installed();
    auto ib = facade && uid > 0 ? facade->LOAD_CONTRACT(uid) : nullptr;
    // Passes false for save because the contract has just been loaded from the store.
    return ib ? migrate_contract(ib, false) : nullptr;
}

int zorb_contract_map::migrate_contract_vec(std::vector<std::shared_ptr<qv_ib_contract>>& list, bool save) {
    for (auto& c : list) migrate_contract(c, save);
    qv_lock table(contracts);
    // The result is the size of the whole table, not the number adopted from the list. items is
    // read directly, hence the table lock.
    return static_cast<int>(contracts.items.size());
}

size_t zorb_contract_map::export_elements_const(std::vector<std::shared_ptr<zorb_contract>>& out) const {
    return contracts.export_elements_const(out);
}

std::shared_ptr<zorb_contract> zorb_contract_map::uid_to_contract(int32_t uid) const {
    return uid > 0 ? contracts.get(uid) : nullptr;
}

std::shared_ptr<zorb_contract> zorb_contract_map::rem_contract(int32_t uid) {
    std::lock_guard<std::recursive_mutex> hold(map_mtx);
    return uid > 0 ? contracts.rem(uid) : nullptr;
}

bool zorb_contract_map::del_contract(int32_t uid) {
    auto c = uid_to_contract(uid);
    if (!c) return false;
    if (auto n = c->native_contract()) n->db_deleted = true;
    return true;
}

void zorb_contract_map::retireContract(std::shared_ptr<qv_ib_contract> contract) {
    if (!contract) return;
    // Taken out first because the order in which arguments are evaluated is not fixed: the move
    // could otherwise empty the pointer before its uid was read.
    int32_t uid = contract->uidc;
    retired_table.add(uid, std::move(contract));
}

int zorb_contract_map::request_market_data_uid(int32_t uid, int) const { return uid_to_contract(uid) ? 0 : -1; }

int zorb_contract_map::CheckAutoRolling(bool force, std::vector<std::shared_ptr<zorb_contract>>* rolled,
                                        std::vector<int>* uids) {
    std::vector<std::shared_ptr<zorb_contract>> all;
    // Rolling goes through the copy because each roll may call the facade and retireContract,
    // which should not happen while the table is being walked.
    export_elements_const(all);
    int count = 0;
    for (const auto& c : all) {
        if (!c) continue;
        // Read before the roll, since afterwards the record answers with its successor's uid.
        int uid = c->uidc();
        if (!c->CheckAutoRolling(force)) continue;
        ++count;
        if (rolled && uids) {
            rolled->push_back(c);
            uids->push_back(uid);
        }
    }
    return count;
}

double zorb_contract_map::unrealized_pl(int32_t uid) const {
    if (uid >= 1) {
        auto c = uid_to_contract(uid);
        return c ? c->unrealized_pl() : 0;
    }
    std::vector<std::shared_ptr<zorb_contract>> all;
    export_elements_const(all);
    double sum = 0;
    for (const auto& c : all)
        if (c) sum += c->unrealized_pl();
    return sum;
}

void zorb_contract_map::update_position(int32_t uid, double position, double average_cost, double daily_pnl,
                                        double unrealized_pnl, const text& account, const text& symbol,
                                        const text& security_type) {
    if (uid <= 0) return;
    // The position is booked even if the facade has no such contract and none could be adopted.
    if (!uid_to_contract(uid)) migrate_contract(uid, false);
    // Every login of an account reports the account's positions: the same numbers once more change nothing and are
    // not raised again.
    if (const auto known = position_map->contract_account_positions(uid, account)) {
        const auto v = known->values();
        // The numbers must match exactly. An empty symbol or security type in the report counts as
        // unchanged, so a report lacking them does not raise an event by itself.
        if (v.position == position && v.average_cost == average_cost && v.daily_pnl == daily_pnl &&
            v.unrealized_pnl == unrealized_pnl && (symbol.empty() || known->symbol_text() == symbol) &&
            (security_type.empty() || known->security_type_text() == security_type))
            return;
    }
    auto recorded = position_map->update(uid, account, position, average_cost, daily_pnl, unrealized_pnl);
    if (!recorded) return;
    // The texts are set before the event goes out, so that its receivers find them on the
    // position.
    recorded->describe(symbol, security_type);
    core::notify_with(11, recorded, 0);
}

void zorb_contract_map::update_cash_position(double amount, const text& currency, const text& account) {
    currency_map.update(currency, account, amount);
}
