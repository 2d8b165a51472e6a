// When the account's position in a contract last changed by a fill booked at any target: targets that trade one
// account (several logins or client ids of it) each report that position, and a fill one of them booked changes
// what every one of them shows.
#include <algorithm>

#include "src/routing/registry/order_registry_impl.h"

namespace routing {

int64_t order_registry::newest_fill_in_account(int64_t conid, const std::string& account) const {
    if (conid == 0) return 0;
    std::lock_guard g(d->book);
    int64_t newest = 0;
    // Keyed by target first: one entry per target, contract and account, a few hundred at most. A deleted target's
    // rows (ids below 1) stay for the record only.
    for (const auto& [key, a] : d->account_nets)
        if (std::get<0>(key) > 0 && std::get<1>(key) == conid && std::get<2>(key) == account)
            newest = std::max<int64_t>(newest, *a.changed_ms.rbegin());
    return newest;
}

}  // namespace routing
