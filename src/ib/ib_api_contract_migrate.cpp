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
        } else if (ib_detail::fill_row_from_native(*c, row)) {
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
