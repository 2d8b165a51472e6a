// The book's indexes and running aggregates, kept in step with every row that enters, changes or leaves.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <strings.h>

#include "src/core/cleanup_rules.h"
#include "src/routing/registry/hash_mix.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

bool is_bracket_leg(std::string_view role) { return role == "stoploss" || role == "takeprofit"; }

size_t order_registry::impl::source_ticket_hash::operator()(const std::pair<int64_t, int64_t>& k) const noexcept {
    // One scramble: the source is the same for all of its tickets, the ticket's scramble spreads them.
    return hash_mix(static_cast<uint64_t>(k.first), static_cast<uint64_t>(k.second));
}

int32_t signed_whole(const order_row& row) {
    // Most rows the book takes have filled nothing yet: they are answered before the figure is rounded and the
    // side's text is read.
    if (row.filled == 0) return 0;
    double q = std::trunc(row.filled);
    if (q == 0 || !std::isfinite(q)) return 0;
    constexpr double top = std::numeric_limits<int32_t>::max();
    q = q < -top ? -top : q > top ? top : q;
    const auto whole = static_cast<int32_t>(q);
    return is_sell_action(row.action) ? -whole : whole;
}

int32_t order_registry::impl::other_role_code(std::string_view role) const {
    const auto known = std::find(other_roles.begin(), other_roles.end(), role);
    return known == other_roles.end() ? -1 : k_other_roles + static_cast<int32_t>(known - other_roles.begin());
}

std::pair<order_registry::impl::entry**, bool> order_registry::impl::key_entry(int32_t target, int64_t ticket,
                                                                               std::string_view role) {
    int32_t code = role_code(role);
    if (code < 0) {
        other_roles.emplace_back(role);
        code = k_other_roles + static_cast<int32_t>(other_roles.size() - 1);
    }
    const auto made = keys.try_emplace(key_code{ticket, target, code});
    if (made.second) {
        *made.first = nullptr;
        if (is_leg_code(code)) ++leg_keys[target];
    }
    return made;
}

order_registry::impl::entry* const* order_registry::impl::key_find(int32_t target, int64_t ticket,
                                                                   std::string_view role) const {
    const int32_t code = role_code(role);
    return code < 0 ? nullptr : keys.find(key_code{ticket, target, code});
}

order_registry::impl::entry** order_registry::impl::key_find(int32_t target, int64_t ticket, std::string_view role) {
    return const_cast<entry**>(std::as_const(*this).key_find(target, ticket, role));
}

void order_registry::impl::index_add(const order_row& r) {
    // keys_add then agg_add, with each index entry and its sum made in one look-up.
    const int32_t whole = signed_whole(r);
    const uid_index::sum share{whole, 1, is_entry_role(r.role) ? 1 : 0};
    if (r.posid != 0) by_position.add({r.target_id, r.posid}, r.uid, share);
    if (r.ticket != 0) by_ticket.add({r.target_id, r.ticket}, r.uid, share);
    source_ticket_add(r);
    agg_add_rest(r, whole);
}

void order_registry::impl::index_remove(const order_row& r) {
    keys_remove(r);
    agg_sub(r);
}

void order_registry::impl::keys_add(const order_row& r) {
    if (r.posid != 0) by_position.add({r.target_id, r.posid}, r.uid);
    if (r.ticket != 0) by_ticket.add({r.target_id, r.ticket}, r.uid);
    source_ticket_add(r);
}

void order_registry::impl::keys_remove(const order_row& r) {
    by_position.remove({r.target_id, r.posid}, r.uid);
    by_ticket.remove({r.target_id, r.ticket}, r.uid);
    source_ticket_remove(r);
}

void order_registry::impl::keys_move(const order_row& from, const order_row& to) {
    // An index entry under the same key takes the new uid where it stands; any other is removed and added.
    const auto move = [&](uid_index& index, const target_key& was, const target_key& now, bool has) {
        if (has && was == now) {
            if (index.replace(was, from.uid, to.uid)) return;
        } else {
            index.remove(was, from.uid);
        }
        if (has) index.add(now, to.uid);
    };
    move(by_position, {from.target_id, from.posid}, {to.target_id, to.posid}, to.posid != 0);
    move(by_ticket, {from.target_id, from.ticket}, {to.target_id, to.ticket}, to.ticket != 0);
    if (from.source_id == to.source_id && from.ticket == to.ticket) return;
    source_ticket_remove(from);
    source_ticket_add(to);
}

void order_registry::impl::source_ticket_add(const order_row& r) {
    if (r.source_id != 0 && r.ticket != 0) ++source_tickets[{r.source_id, r.ticket}];
}

void order_registry::impl::source_ticket_remove(const order_row& r) {
    if (r.source_id == 0 || r.ticket == 0) return;  // never counted (and (0, 0) marks the array's free slots)
    if (int32_t* n = source_tickets.find({r.source_id, r.ticket}); n && --*n <= 0)
        source_tickets.erase({r.source_id, r.ticket});
}

bool may_fill(const order_row& row) {
    if (row.uid <= 0 || row.filled + 1e-9 >= row.osize) return false;
    return !cleanup::status_is_dead(row.status) || ::strcasecmp(row.status.c_str(), "Filled") == 0;
}

void order_registry::impl::sums_change(const order_row& r, int sign, int32_t whole) {
    // What the row adds to (or takes from) each of its two entries, worked out once for both.
    const uid_index::sum share{sign * static_cast<int64_t>(whole), sign, is_entry_role(r.role) ? sign : 0};
    if (r.posid != 0) by_position.add_to_sum({r.target_id, r.posid}, share);
    if (r.ticket != 0) by_ticket.add_to_sum({r.target_id, r.ticket}, share);
}

void order_registry::impl::agg_add(const order_row& r) {
    const int32_t whole = signed_whole(r);
    sums_change(r, 1, whole);
    agg_add_rest(r, whole);
}

void order_registry::impl::agg_add_rest(const order_row& r, int32_t whole) {
    if (r.conid == 0) return;
    if (r.filled != 0) {
        account_net& a = account_nets[std::make_tuple(r.target_id, r.conid, r.account)];
        // Only copies make the net: an order the copier placed for the account itself (an operator's close, the
        // emergency or equity stop; no source) is, to a copy's close, a change made elsewhere, like one made in TWS.
        // Counted, it netted the copy out, the copier's figure agreed with the flat account, and the source's later
        // close sold what was already gone.
        if (r.source_id != 0) a.net += whole;
        a.changed_ms.insert(r.updated_ms);
    }
    if (may_fill(r)) unsettled[std::make_tuple(r.target_id, r.conid, r.account)].insert(r.uid);
    if (r.source_id != 0) {
        if (whole != 0) {
            auto key = std::make_tuple(r.target_id, r.source_id, r.conid);
            if ((net[key] += whole) == 0) net.erase(key);
            auto by_account = std::make_tuple(r.target_id, r.source_id, r.conid, r.account);
            if ((account_net_of_source[by_account] += whole) == 0) account_net_of_source.erase(by_account);
            auto by_position = std::make_tuple(r.target_id, r.source_id, r.conid, r.posid);
            if ((position_net_of_source[by_position] += whole) == 0) position_net_of_source.erase(by_position);
            if (!r.allocation_known) ++unknown_allocation[key];
        }
    }
    if (r.ticket != 0 && is_bracket_leg(r.role) && !cleanup::status_is_dead(r.status))
        live_brackets[{r.target_id, r.conid}].insert(r.uid);
}

void order_registry::impl::agg_sub(const order_row& r) {
    sums_change(r, -1, signed_whole(r));
    if (r.conid == 0) return;
    if (r.filled != 0) {
        if (auto it = account_nets.find(std::make_tuple(r.target_id, r.conid, r.account)); it != account_nets.end()) {
            account_net& a = it->second;
            if (r.source_id != 0) a.net -= signed_whole(r);
            if (auto t = a.changed_ms.find(r.updated_ms); t != a.changed_ms.end()) a.changed_ms.erase(t);
            if (a.changed_ms.empty()) account_nets.erase(it);
        }
    }
    if (may_fill(r))
        if (auto it = unsettled.find(std::make_tuple(r.target_id, r.conid, r.account)); it != unsettled.end()) {
            it->second.erase(r.uid);
            if (it->second.empty()) unsettled.erase(it);
        }
    if (r.source_id != 0) {
        if (const int32_t q = signed_whole(r); q != 0) {
            auto key = std::make_tuple(r.target_id, r.source_id, r.conid);
            if ((net[key] -= q) == 0) net.erase(key);
            auto by_account = std::make_tuple(r.target_id, r.source_id, r.conid, r.account);
            if ((account_net_of_source[by_account] -= q) == 0) account_net_of_source.erase(by_account);
            auto by_position = std::make_tuple(r.target_id, r.source_id, r.conid, r.posid);
            if ((position_net_of_source[by_position] -= q) == 0) position_net_of_source.erase(by_position);
            if (!r.allocation_known)
                if (auto it = unknown_allocation.find(key); it != unknown_allocation.end() && --it->second <= 0)
                    unknown_allocation.erase(it);
        }
    }
    if (auto it = live_brackets.find({r.target_id, r.conid}); it != live_brackets.end()) {
        it->second.erase(r.uid);
        if (it->second.empty()) live_brackets.erase(it);
    }
}

void order_registry::impl::refresh_filled(entry& e) { e.row.filled = std::fmax(e.fills, e.status_filled); }

}  // namespace routing
