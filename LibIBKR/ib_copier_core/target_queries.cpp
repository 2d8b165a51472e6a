// What every target answers, whatever its kind: account values, positions, net liquidation, open orders, FA
// groups, accounts, exchange rates and position P&L. Each query looks the id up in the kinds it knows, in a fixed
// order, answers from the first that has it, and holds no lock of the manager while the target is asked.
#include "LibIBKR/ib_copier_core/target_manager_impl.h"
#include "LibIBKR/ib_copier_core/target_wire.h"

namespace zorbex {

namespace {

// The reverse of acct_value_of: an external target's values go back into the connection layer's
// record, so that account_value can run the same tag_total over both kinds. The braces fill by
// position, so account, tag, value, currency must stay in the order of AccountValue's fields.
std::vector<rororudu::AccountValue> as_layer_values(const std::vector<acct_value>& values) {
    std::vector<rororudu::AccountValue> out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back({v.account, v.tag, v.value, v.currency});
    return out;
}

}  // namespace

// External targets answer in target records already, while an IB login's values are converted one
// by one. The simulated targets are not looked up here. An id found in neither kind gives an empty
// list, which looks the same as a target that has no values yet.
std::vector<acct_value> target_manager::account_values(int target_id) const {
    if (auto backend = impl_->ext_of(target_id)) return backend->account_values();
    std::vector<acct_value> out;
    if (auto api = impl_->api(target_id))
        for (const auto& v : api->account_values()) out.push_back(acct_value_of(v));
    return out;
}

std::vector<position_row> target_manager::positions(int target_id) const {
    if (auto backend = impl_->ext_of(target_id)) return backend->positions();
    std::vector<position_row> out;
    if (auto api = impl_->api(target_id))
        for (const auto& p : api->positions()) out.push_back(position_row_of(p));
    return out;
}

double target_manager::net_liquidation(int target_id) const {
    {
        // The inner block exists to end the lock: a simulated target's figure is read from its
        // record under sim_mutex, and the calls further down must not run while it is held.
        std::lock_guard lock(impl_->sim_mutex);
        if (auto it = impl_->sims.find(target_id); it != impl_->sims.end()) return it->second.net_liquidation;
    }
    if (auto api = impl_->api(target_id)) return api->total_net_liquidation();
    if (auto backend = impl_->ext_of(target_id)) return backend->net_liquidation();
    // An unknown id also gives 0, so the result alone does not tell it from a target worth
    // nothing.
    return 0;
}

// A plain sum over IB logins and external targets, without the simulated ones. No currency is
// converted: 100000 from one target and 50000 from another give 150000 whatever their base
// currencies are.
double target_manager::net_liquidation_all() const {
    double sum = 0;
    for (const auto& [id, api] : impl_->all_api()) sum += api->total_net_liquidation();
    for (const auto& backend : impl_->all_ext()) sum += backend->net_liquidation();
    return sum;
}

// Collects the values of one target, narrows them to one account if asked, and leaves the adding
// up to tag_total. Only an IB login supplies a summary group; for an external target it stays
// empty. An id of neither kind gives 0.
double target_manager::account_value(int target_id, const std::string& tag, const std::string& account) const {
    std::vector<rororudu::AccountValue> values;
    std::string summary_group;
    if (auto backend = impl_->ext_of(target_id)) {
        values = as_layer_values(backend->account_values());
    } else if (auto api = impl_->api(target_id)) {
        values = api->account_values();
        summary_group = api->summary_group();
    } else {
        return 0;
    }
    // An empty account keeps the rows of every account. Otherwise the match is exact and comes
    // before the total: with rows for DU1 and DU2 and account "DU1", tag_total sees the DU1 rows
    // only.
    if (!account.empty()) std::erase_if(values, [&](const rororudu::AccountValue& v) { return v.account != account; });
    return rororudu::tag_total(values, tag, summary_group);
}

std::vector<order_event> target_manager::open_orders(int target_id) const {
    if (auto backend = impl_->ext_of(target_id)) return backend->open_orders();
    std::vector<order_event> out;
    if (auto api = impl_->api(target_id))
        for (const auto& o : api->open_orders()) {
            order_event e = order_event_of(target_id, o);
            // An IB login's orders leave here with both prices cleared, whatever the report held,
            // so a 0 in this list does not mean that the order has no limit or stop price. An
            // external target's orders are passed on unchanged.
            e.lmt_price = 0;
            e.aux_price = 0;
            out.push_back(std::move(e));
        }
    return out;
}

// Only IB logins are asked; any other id gives an empty list.
std::vector<long long> target_manager::unconfirmed_uids(int target_id) const {
    auto api = impl_->api(target_id);
    return api ? api->unconfirmed_uids() : std::vector<long long>{};
}

std::vector<std::string> target_manager::fa_groups(int target_id) const {
    auto api = impl_->api(target_id);
    return api ? api->fa_groups().group_names() : std::vector<std::string>{};
}

std::string target_manager::active_group(int target_id) const {
    auto api = impl_->api(target_id);
    return api ? api->active_group() : std::string();
}

std::string target_manager::summary_group(int target_id) const {
    auto api = impl_->api(target_id);
    return api ? api->summary_group() : std::string();
}

std::string target_manager::fa_raw_xml(int target_id) const {
    auto api = impl_->api(target_id);
    return api ? api->fa_groups().raw_xml() : std::string();
}

std::vector<std::string> target_manager::fa_group_accounts(int target_id, const std::string& group) const {
    std::vector<std::string> out;
    if (auto api = impl_->api(target_id)) api->fa_groups().accounts_of(group, out);
    return out;
}

bool target_manager::is_fa(int target_id) const {
    auto api = impl_->api(target_id);
    return api && api->fa_mode();
}

std::vector<std::string> target_manager::target_accounts(int target_id) const {
    {
        std::lock_guard lock(impl_->sim_mutex);
        // The list is copied into the return value before the lock is released, so the caller
        // never holds a reference into the map.
        if (auto it = impl_->sims.find(target_id); it != impl_->sims.end()) return it->second.accounts;
    }
    if (auto backend = impl_->ext_of(target_id)) return backend->accounts();
    auto api = impl_->api(target_id);
    return api ? api->target_accounts() : std::vector<std::string>{};
}

// Unlike target_accounts, this does not look at simulated targets, and it asks an IB login for its
// managed accounts instead of its target accounts. For an external target both methods give the
// same list.
std::vector<std::string> target_manager::managed_accounts(int target_id) const {
    if (auto backend = impl_->ext_of(target_id)) return backend->accounts();
    auto api = impl_->api(target_id);
    return api ? api->managed_accounts() : std::vector<std::string>{};
}

// Without an IB connection the rate is 0, so test for that before multiplying or dividing by it.
double target_manager::fx_rate_to_base(int target_id, const std::string& currency) const {
    auto api = impl_->api(target_id);
    return api ? api->fx_rate_to_base(currency) : 0;
}

void target_manager::request_pnl(int target_id, const std::string& account, long con_id) {
    if (auto api = impl_->api(target_id)) api->request_pnl(account, con_id);
}

void target_manager::cancel_pnl(int target_id, const std::string& account, long con_id) {
    if (auto api = impl_->api(target_id)) api->cancel_pnl(account, con_id);
}

bool target_manager::renew_positions(int target_id, int timeout_ms) {
    auto api = impl_->api(target_id);
    return api && api->renew_positions(timeout_ms);
}

bool target_manager::position_pnl(int target_id, const std::string& account, long con_id, double& unrealized_pnl,
                                  double& realized_pnl, double& value, bool& received) const {
    // The three amounts are cleared first, so a caller never reads old figures when there is no
    // connection. `received` is written only once a connection has been asked, which makes the
    // return value the one to go by.
    unrealized_pnl = realized_pnl = value = 0;
    auto api = impl_->api(target_id);
    if (!api) return false;
    const rororudu::PnLInfo p = api->position_pnl(account, con_id);
    unrealized_pnl = p.unrealized_pnl;
    realized_pnl = p.realized_pnl;
    value = p.value;
    received = p.received;
    return p.received;
}

}  // namespace zorbex
