#include "src/routing/run/app_state_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <optional>

#include "src/core/order_target.h"
#include "src/core/thread_kept_vector.h"
#include "src/dbinterface/zorbex_mt_database.h"
#include "src/routing/registry/hash_mix.h"
#include "src/routing/registry/order_registry.h"
#include "src/routing/links/routed_source.h"

namespace routing {

namespace {

void to_tickets(const std::vector<int64_t>& in, std::vector<uint64_t>& out) {
    out.clear();
    for (int64_t t : in) out.push_back(static_cast<uint64_t>(t));
}

// The registry's net for an order, or, when it knows nothing of it (no fill and no entry row), the executed total
// the source's own orders database holds at that target, truncated toward zero.
template <typename Sum>
int net_with_fallback(const routed_source& source, int target, int32_t booked, bool has_entry, Sum sum) {
    if (booked != 0 || has_entry) return booked;
    const auto db = source.dbhandler();
    if (!db) return 0;
    core::order_target_scope scope(target);
    // No value: the database could not be read, so nothing is known of the order there.
    const std::optional<double> total = sum(*db);
    if (!total || !std::isfinite(*total) || std::fabs(*total) >= 2147483648.0) return 0;
    return static_cast<int>(std::trunc(*total));
}

// The slot a key's search starts at: the target and role folded into the ticket and scrambled (an event asks of the
// same ticket at every target, so the ticket's own bits would put them all in one run of slots).
inline size_t key_home(const order_key& k, size_t mask) {
    const uint64_t code = (static_cast<uint64_t>(static_cast<uint32_t>(k.target)) << 8) ^
                          static_cast<uint64_t>(static_cast<uint32_t>(k.id.role));
    return hash_mix(0, k.id.ticket + code * 0x9e3779b97f4a7c15ull) & mask;
}

}  // namespace

void app_state_view::grow_slots() const {
    std::vector<uint32_t>& slots = *slots_;
    const std::vector<read>& reads = *reads_;
    const size_t n = slots.empty() ? k_first_slots : 2 * slots.size();
    slots.assign(n, 0);
    const size_t mask = n - 1;
    for (size_t at = 0; at < reads.size(); ++at) {
        size_t i = key_home(reads[at].key, mask);
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = static_cast<uint32_t>(at + 1);
    }
}

const order_registry::key_terms& app_state_view::terms(const order_key& key) const {
    // A key asked before is answered from its slot; only a new key goes to the book (read_key), into the free slot
    // its search ended at. Room for one more key is made first, so that the slot found is where a new key goes.
    if (2 * ((*reads_).size() + 1) > (*slots_).size()) grow_slots();
    const std::vector<uint32_t>& slots = *slots_;
    const std::vector<read>& reads = *reads_;
    const size_t mask = slots.size() - 1;
    size_t i = key_home(key, mask);
    for (; slots[i] != 0; i = (i + 1) & mask)
        if (reads[slots[i] - 1].key == key) return reads[slots[i] - 1].terms;
    return read_key(key, i);
}

const order_registry::key_terms& app_state_view::read_key(const order_key& key, size_t slot) const {
    // The registry's words for the roles, made once: it takes the role as a text.
    static const std::array<std::string, 4> roles{role_word(order_role::entry), role_word(order_role::stop_loss),
                                                  role_word(order_role::take_profit), role_word(order_role::exit)};
    std::vector<read>& reads = *reads_;
    read& fresh = reads.emplace_back();
    fresh.key = key;
    const auto role = static_cast<size_t>(key.id.role);
    const auto ticket = static_cast<int64_t>(key.id.ticket);
    try {
        // The usual words by reference: a conditional between one and a made text would copy it.
        if (role < roles.size()) registry().terms_of(key.target, ticket, roles[role], fresh.terms);
        else registry().terms_of(key.target, ticket, std::string(role_word(key.id.role)), fresh.terms);
    } catch (...) {
        reads.pop_back();  // not read: asked again, the key is read then
        throw;
    }
    (*slots_)[slot] = static_cast<uint32_t>(reads.size());
    return fresh.terms;
}

bool app_state_view::is_live(const order_key& key) const {
    return source && key.names_order() && terms(key).state == order_registry::key_state::live;
}

bool app_state_view::exists(const order_key& key) const {
    return source && key.names_order() && terms(key).state != order_registry::key_state::none;
}

bool app_state_view::booked_in(const order_key& key, int64_t& conid, std::string& traded_symbol) const {
    // Any target id is asked of the book, as state_of asks it.
    if (!source || key.id.ticket == 0) return false;
    const order_registry::key_terms& row = terms(key);
    if (row.state == order_registry::key_state::none) return false;
    conid = row.conid;
    traded_symbol = row.traded_symbol;
    return true;
}

void app_state_view::live_bracket_tickets(int target, int64_t conid, std::vector<uint64_t>& out) const {
    out.clear();
    if (!source || target < 1 || conid == 0) return;
    std::vector<int64_t> tickets;
    registry().live_bracket_tickets(target, conid, tickets);
    to_tickets(tickets, out);
}

int app_state_view::net_filled(int target, uint64_t position_id) const {
    if (!source || target < 1 || position_id == 0) return 0;
    const auto id = static_cast<int64_t>(position_id);
    bool has_entry = false;
    const int32_t booked = registry().net_filled(target, id, has_entry);
    return net_with_fallback(
        *source, target, booked, has_entry,
        [&](zorbex_mt_database& db) { return db.sum_signed_filled_shares_posid_exec(position_id, true); });
}

bool app_state_view::order_snapshot(const order_key& key, double& lmt, double& aux, int& qty) const {
    lmt = aux = 0;
    qty = 0;
    if (!source || !key.names_order()) return false;
    const order_registry::key_terms& row = terms(key);
    if (row.state == order_registry::key_state::none) return false;
    lmt = row.lmt;
    aux = row.aux;
    qty = std::isfinite(row.osize) && std::fabs(row.osize) < 2147483648.0 ? static_cast<int>(row.osize) : 0;
    return true;
}

std::string app_state_view::sent_algo(const order_key& key) const {
    if (!source || !key.names_order()) return {};
    return terms(key).algo;
}

int app_state_view::filled_of(const order_key& key) const {
    if (!source || !key.names_order()) return 0;
    // Read anew, as the nets are: asked beside a net, it must not be older than that.
    order_row row;
    if (!registry().find(key.target, static_cast<int64_t>(key.id.ticket), role_word(key.id.role), row)) return 0;
    return std::isfinite(row.filled) && std::fabs(row.filled) < 2147483648.0 ? static_cast<int>(row.filled) : 0;
}

int app_state_view::net_filled_by_source(int target, int64_t src, int64_t conid) const {
    if (!source || target < 1 || src == 0 || conid == 0) return 0;
    return registry().net_filled_by_source(target, src, conid);
}

void app_state_view::nets_by_position_of_source(int target, int64_t src, int64_t conid,
                                                std::vector<std::pair<uint64_t, int>>& out) const {
    out.clear();
    if (!source || target < 1 || src == 0 || conid == 0) return;
    std::vector<std::pair<int64_t, int32_t>> nets;
    registry().nets_by_position_of_source(target, src, conid, nets);
    for (const auto& [posid, net] : nets) out.emplace_back(static_cast<uint64_t>(posid), net);
}

bool app_state_view::holds_net_elsewhere(int target, int64_t src, int64_t except_conid) const {
    return source && target >= 1 && src != 0 && registry().holds_net_elsewhere(target, src, except_conid);
}

void app_state_view::nets_of_symbol_elsewhere(int target, int64_t src, const std::string& symbol, int64_t except_conid,
                                              std::vector<held_net>& out) const {
    out.clear();
    if (!source || target < 1 || src == 0) return;
    std::vector<order_registry::held_net> nets;
    registry().nets_of_symbol_elsewhere(target, src, symbol, except_conid, nets);
    for (auto& n : nets) out.push_back({n.conid, static_cast<uint64_t>(n.posid), n.net, std::move(n.traded_symbol)});
}

void app_state_view::live_bracket_tickets_of_source(int target, int64_t src, int64_t conid,
                                                    std::vector<uint64_t>& out) const {
    out.clear();
    if (!source || target < 1 || src == 0 || conid == 0) return;
    std::vector<int64_t> tickets;
    registry().live_bracket_tickets_of_source(target, src, conid, tickets);
    to_tickets(tickets, out);
}

int app_state_view::net_filled_by_ticket(int target, uint64_t ticket) const {
    if (!source || target < 1 || ticket == 0) return 0;
    const auto id = static_cast<int64_t>(ticket);
    bool has_entry = false;
    const int32_t booked = registry().net_filled_by_ticket(target, id, has_entry);
    return net_with_fallback(
        *source, target, booked, has_entry,
        [&](zorbex_mt_database& db) { return db.sum_signed_filled_shares_ticket_exec(ticket, true); });
}

int app_state_view::working_of_position(int target, uint64_t position_id, bool sells, uint64_t except_ticket) const {
    if (!source || target < 1 || position_id == 0) return 0;
    // Read anew on every question, as the nets are: a close is sized again when it is sent.
    const int64_t rest = registry().working_entries_of_position(target, static_cast<int64_t>(position_id), sells,
                                                               static_cast<int64_t>(except_ticket));
    return static_cast<int>(std::min<int64_t>(rest, std::numeric_limits<int32_t>::max()));
}

void app_state_view::entry_copies(int target, const std::vector<uint64_t>& tickets,
                                  std::vector<entry_copy>& out) const {
    out.assign(tickets.size(), entry_copy{});
    if (!source || target < 1) return;
    // One take of the book's lock for all the positions, read as order_snapshot, is_live, filled_of and net_filled
    // read them one by one.
    thread_kept_vector<order_registry::entry_state> kept;
    std::vector<order_registry::entry_state>& states = *kept;
    registry().entry_states(target, tickets, states);
    const auto whole = [](double v) {
        return std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<int>(v) : 0;
    };
    for (size_t i = 0; i < tickets.size(); ++i) {
        const order_registry::entry_state& s = states[i];
        if (tickets[i] == 0 || s.state == order_registry::key_state::none) continue;
        entry_copy& c = out[i];
        c.booked = true;
        c.osize = whole(s.osize);
        c.net = net_with_fallback(*source, target, s.net, s.has_entry, [&](zorbex_mt_database& db) {
            return db.sum_signed_filled_shares_posid_exec(tickets[i], true);
        });
        c.working = s.state == order_registry::key_state::live;
        c.filled = c.working ? whole(s.filled) : 0;
        c.conid = s.conid;
    }
}

void app_state_view::live_legs(int target, const std::vector<uint64_t>& tickets, std::vector<uint8_t>& out) const {
    if (!source || target < 1) {
        out.assign(tickets.size(), 0);
        return;
    }
    registry().live_legs(target, tickets, out);
    // Ticket 0 names no order.
    for (size_t i = 0; i < tickets.size(); ++i)
        if (tickets[i] == 0) out[i] = 0;
}

}  // namespace routing
