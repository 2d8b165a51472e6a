// The one-time take-over of the old contract table of config.zorbdb into the contract store of mappings.db.
#include "src/contracts/qv_ib_contract.h"
#include "src/dbinterface/config_contract_table.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/ib/contract_rows.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"
#include "src/mapping/mapping_db.h"

namespace {

constexpr const char* done_key = "contracts_from_config_done";

// Fills the row's empty fields from the old contract; true when any field changed.
bool complete_row(mapping::contract_row& row, const qv_ib_contract& old) {
    const mapping::contract_row before = row;
    auto fill = [](std::string& field, const qv_ib_contract::text& value) {
        if (field.empty() && !value.empty()) field = value.str();
    };
    qv_lock hold(old);
    fill(row.symbol, old.symbol);
    fill(row.local_symbol, old.local_symbol);
    fill(row.sec_type, old.sec_type());
    fill(row.primary_exchange, old.primary_exchange);
    fill(row.currency, old.currency);
    fill(row.expiry, old.expiry);
    fill(row.right, old.right);
    fill(row.multiplier, old.multiplier);
    fill(row.trading_class, old.trading_class);
    fill(row.long_name, old.long_name);
    fill(row.trading_hours, old.trading_hours);
    fill(row.time_zone, old.time_zone);
    if (row.exchange.empty()) row.exchange = old.exchange.empty() ? std::string("SMART") : old.exchange.str();
    fill(row.custom, old.custom_field_to_db());
    if (!(row.min_tick > 0) && old.min_tick > 0) row.min_tick = old.min_tick;
    return row.symbol != before.symbol || row.local_symbol != before.local_symbol || row.sec_type != before.sec_type ||
           row.primary_exchange != before.primary_exchange || row.currency != before.currency ||
           row.expiry != before.expiry || row.right != before.right || row.multiplier != before.multiplier ||
           row.trading_class != before.trading_class || row.long_name != before.long_name ||
           row.trading_hours != before.trading_hours || row.time_zone != before.time_zone ||
           row.exchange != before.exchange || row.custom != before.custom || row.min_tick != before.min_tick;
}

}  // namespace

void ib_api::migrate_contracts_from_config() {
    mapping::mapping_db& store = mapping::db();
    if (!store.is_open() || !store.meta_get(done_key).empty()) return;
    std::shared_ptr<zorbex_config_database> config_db = contract_db();
    if (!config_db) return;
    std::vector<std::shared_ptr<qv_ib_contract>> old;
    if (config_contract_table(*config_db).load_contracts(old) < 0) {
        ib_detail::say(log_, 2, "migrate_contracts_from_config",
                       "Contract store: the old contract table could not be read - taken over at the next start");
        return;
    }
    int added = 0;
    int completed = 0;
    int failed = 0;
    for (const auto& c : old) {
        if (!c || c->uidc < 1 || c->db_deleted) continue;
        mapping::contract_row row;
        if (!store.contract_by_conid(c->uidc, row)) {
            row = mapping::contract_row{};
            ib_detail::row_from_native(*c, row);
            if (store.contract_save(row) != 0) ++added;
            else ++failed;
        } else if (complete_row(row, *c)) {
            if (store.contract_save(row) != 0) ++completed;
            else ++failed;
        }
    }
    // A contract whose save failed would be lost for good behind the marker: the next load takes the table over
    // again (a second run only fills what is still empty).
    if (failed == 0) store.meta_set(done_key, "1");
    else
        ib_detail::say(log_, 2, "migrate_contracts_from_config",
                       "Contract store: %d old contract(s) could not be saved (%s) - taken over again at the next load",
                       failed, store.last_error());
    ib_detail::say(log_, 3, "migrate_contracts_from_config",
                   "Contract store: taken over from the old contract table: %d contract(s) added, %d completed (of %d)",
                   added, completed, static_cast<int>(old.size()));
}
