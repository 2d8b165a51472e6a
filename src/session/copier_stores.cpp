#include "src/session/copier_stores.h"

#include "liball/std/file_qv.h"
#include "src/config/_config_json.h"
#include "src/config/platform.h"
#include "src/core/zorbex_log.h"
#include "src/ibutcontract/contract_session.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/excluded.h"
#include "src/routing/ignored.h"
#include "src/routing/install.h"
#include "src/routing/order_registry.h"
#include "src/routing/rejected.h"
#include "src/session/app.h"

namespace core {

namespace {

template <typename... Args>
void say(int level, vlx_printf::format<std::type_identity_t<Args>...> format, const Args&... args) {
    zorbex_log::printa(vlx_app::main(), level, "post_ctor", true, format, args...);
}

std::string store_path(const std::string& folder, const char* name) {
    return qv_file::append_to_dir(gtstring<char>(folder), gtstring<char>(name)).str();
}

// The installation's uid range and its first block. The target manager that hands the uids out is not part of the
// build yet; the block is reserved and logged so that its ceiling is on record.
void take_first_uid_block(const std::string& folder, zorb_local_config_json* local) {
    int64_t block = local ? local->get_int("/Routing/uid_block", 10000) : 10000;
    if (block < 101) block = 100;
    auto& reg = routing::registry();
    bool fresh = false;
    const int64_t id =
        reg.installation_id(routing::install::fingerprint(platform::machine_id(), platform::user_name(), folder), fresh);
    int64_t lo = 0, hi = 0;
    if (id > 0) {
        lo = id << 32;
        hi = lo + 4294967295LL;
        say(fresh ? 2 : 3, "installation id %lld (%s) - uids in [%lld, %lld)", static_cast<long long>(id),
            fresh ? "NEW - first start, or the data folder was moved or copied" : "kept", static_cast<long long>(lo),
            static_cast<long long>(hi));
    } else {
        say(1, "installation id could NOT be stored in orders.db - uids stay in the old shared range, and new targets "
               "get the old clientId");
    }
    const int64_t end = reg.uid_block_reserve(block, lo, hi);
    if (end > 0)
        say(3, "uid block reserved: [%lld, %lld) - uids cannot repeat across a restart",
            static_cast<long long>(end - block), static_cast<long long>(end));
    else
        say(1, "uid block could NOT be reserved - uids fall back to the in-memory counter and a restart can reuse one. "
               "Check that orders.db is writable.");
}

}  // namespace

void open_copier_stores(const std::string& data_folder, zorb_local_config_json* local) {
    const std::string orders = store_path(data_folder, "orders.db");
    if (routing::registry().open(orders))
        say(3, "order registry: %d order(s) loaded from %s", static_cast<int>(routing::registry().size()), orders);
    else
        say(1, "order registry could not be opened <%s> - orders will not survive a restart", orders);

    const std::string ignored = store_path(data_folder, "ignored.db");
    if (!routing::ignored_open(ignored))
        say(2, "ignore record could not be opened <%s> - orders that are not copied are still logged, but not kept",
            ignored);
    else if (const long n = routing::ignored_count(); n > 0)
        say(3, "ignore record: %d order(s) were not copied when this copier last ran - see the [IGNORED] lines",
            static_cast<int>(n));

    // The signal feed's access-key record opens here once the signal feed is part of the build.

    const std::string excluded = store_path(data_folder, "excluded.db");
    if (!routing::excluded_open(excluded))
        say(1, "[EXCLUDED] the record <%s> could not be opened - a position left out at one target is forgotten at the "
               "next start",
            excluded);
    else if (const long n = routing::excluded_count(); n > 0)
        say(3, "[EXCLUDED] %d source position(s) stand excluded at a target", static_cast<int>(n));

    const std::string rejected = store_path(data_folder, "rejected.db");
    if (!routing::rejected_open(rejected))
        say(2, "rejection record could not be opened <%s> - refusals are still logged, but not kept", rejected);
    else if (const int n = routing::rejected_count(); n > 0)
        say(3, "rejection record: %d order(s) stood refused when this copier last ran - see the [REJECTED] lines", n);

    // The performance ledger and its entry filter open here once they are part of the build.
    take_first_uid_block(data_folder, local);

    // The copier runs on without the mapping store (nothing resolves). The contract records read their MetaTrader
    // symbols from it.
    const std::string mappings = store_path(data_folder, "mappings.db");
    if (mapping::db().open(mappings))
        say(3, "mapping store: %s", mappings);
    else
        say(1, "mapping store could not be opened <%s>: %s", mappings, mapping::db().last_error());
    contract_session::install_mt_symbols([](int32_t conid) { return mapping::db().mt_symbols_for_conid(conid); });
}

void close_copier_stores() {
    routing::registry().close();
    routing::ignored_close();
    routing::excluded_close();
    // The signal feed's store closes here once it is part of the build.
    routing::rejected_close();
    // The performance ledger closes here once it is part of the build.
    mapping::db().close();
}

}  // namespace core
