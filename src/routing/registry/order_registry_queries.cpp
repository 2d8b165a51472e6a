// Queries of the book: each takes the book lock and answers copies.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "src/core/cleanup_rules.h"
#include "src/core/thread_kept_vector.h"
#include "src/routing/registry/order_registry_impl.h"

namespace routing {

namespace {

using entry = order_registry::impl::entry;

#ifndef NDEBUG
// The sum of the signed whole filled quantities and whether an entry row is among the index entry's rows, walked:
// what the kept sums must always agree with.
std::pair<int32_t, bool> walked_sum(const uid_index& index, const order_registry::impl::target_key& key,
                                    const order_registry::impl::row_map& rows) {
    // Added up in 64 bits and clamped at the end, exactly as net_of_index does, so that a sum
    // beyond 32 bits compares equal on both sides.
    int64_t sum = 0;
    bool has_entry = false;
    index.for_each(key, [&](int64_t uid) {
        auto r = rows.find(uid);
        // A uid the index names without a row in the book adds nothing here; if the kept sum still
        // counts it, the comparison in net_of_index shows the difference.
        if (r == rows.end()) return;
        sum += signed_whole(r->second.row);
        has_entry = has_entry || r->second.row.role == "entry";
    });
    return {static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)), has_entry};
}
#endif

// The net and "holds an entry" of one entry of the position (or ticket) index, the book lock held; nothing for a
// target or id of 0.
int32_t net_of_index(const order_registry::impl& d, bool by_position, int32_t target_id, int64_t id, bool& has_entry) {
    // Set before the early return, so a caller that passes a used variable does not read the
    // answer of an earlier call.
    has_entry = false;
    if (target_id <= 0 || id == 0) return 0;
    const uid_index::sum* sum = (by_position ? d.by_position : d.by_ticket).sum_of({target_id, id});
    // No index entry means no rows, hence a net of 0. The kept sum has 64 bits and the answer 32:
    // a net of 3000000000 is answered as 2147483647 rather than wrapping to a negative number.
    const int32_t net = sum ? static_cast<int32_t>(std::clamp<int64_t>(sum->net, INT32_MIN, INT32_MAX)) : 0;
    // Counts entry rows whether or not they have filled, so a net of 0 together with has_entry
    // true is a normal answer.
    has_entry = sum && sum->entries > 0;
#ifndef NDEBUG
    // Every test build checks the kept sums against the rows themselves.
    const auto [walked, walked_entry] = walked_sum(by_position ? d.by_position : d.by_ticket, {target_id, id}, d.rows);
    // A mismatch means that some change of a row was not matched by its change of the sums. The
    // process stops here, before a wrong net can reach a decision.
    if (walked != net || walked_entry != has_entry) {
        std::fprintf(stderr, "order book: kept net %d/%d of target %d id %lld, the rows say %d/%d\n", net,
                     has_entry ? 1 : 0, target_id, static_cast<long long>(id), walked, walked_entry ? 1 : 0);
        std::abort();
    }
#endif
    return net;
}

// net_of_index under the book lock.
int32_t net_locked(const order_registry::impl& d, bool by_position, int32_t target_id, int64_t id, bool& has_entry) {
    // The lock is taken here and not in net_of_index, because entry_states calls that one in a
    // loop while it already holds the lock.
    std::lock_guard g(d.book);
    return net_of_index(d, by_position, target_id, id, has_entry);
}

// Whether the target ever had a stop-loss or take-profit key, under the book lock: one that never had has no live leg.
bool has_leg_keys(const order_registry::impl& d, int32_t target_id) {
    // Counts keys, not live rows: a target whose legs have all ended still answers true, and the
    // look-up by key then decides.
    const int64_t* n = d.leg_keys.find(target_id);
    return n && *n != 0;
}

// The row booked under the order key, under the book lock; none without one. A leg of a target that never had a
// leg is answered without a look-up in the whole book's keys.
const order_row* row_locked(const order_registry::impl& d, int32_t target_id, int64_t ticket, std::string_view role) {
    // A code of -1 means the role has not been met, so no key can have it. A key whose entry is
    // null counts as no row as well. The pointer answered leads into the book and may be used only
    // while the lock is held.
    const int32_t code = d.role_code(role);
    if (code < 0 || (order_registry::impl::is_leg_code(code) && !has_leg_keys(d, target_id))) return nullptr;
    entry* const* k = d.keys.find({ticket, target_id, code});
    return !k || !*k ? nullptr : &(*k)->row;
}

order_registry::key_state state_of_row(const order_row* r) {
    // Three answers: no row at all, a row whose status is final (settled), and anything else
    // (live). A planned row is judged by its status like the others.
    if (!r) return order_registry::key_state::none;
    return cleanup::status_is_dead(r->status) ? order_registry::key_state::settled : order_registry::key_state::live;
}

// state_of under the book lock.
order_registry::key_state state_locked(const order_registry::impl& d, int32_t target_id, int64_t ticket,
                                       std::string_view role, int64_t* conid, std::string* traded_symbol = nullptr) {
    // Without a row `conid` and `traded_symbol` keep what the caller had in them, so they mean
    // something only when the state is not none. Either pointer may be null when the caller does
    // not want it.
    const order_row* r = row_locked(d, target_id, ticket, role);
    if (r && conid) *conid = r->conid;
    if (r && traded_symbol) *traded_symbol = r->traded_symbol;
    return state_of_row(r);
}

// find with the book lock held.
bool find_locked(const order_registry::impl& d, int32_t target_id, int64_t ticket, std::string_view role,
                 order_row& out) {
    // On false `out` is left as it was; on true it is a full copy, good after the lock is
    // released.
    const order_row* r = row_locked(d, target_id, ticket, role);
    if (!r) return false;
    out = *r;
    return true;
}

// terms_of into `out` (every field set: a kept entry takes the new terms), with the book lock held.
void terms_into(const order_registry::impl& d, int32_t target_id, int64_t ticket, std::string_view role,
                order_registry::key_terms& out) {
    const order_row* r = row_locked(d, target_id, ticket, role);
    // Without a row the state becomes none and the numbers 0, so an entry reused from an earlier
    // call does not carry the old order's price or size into the next comparison.
    out.state = state_of_row(r);
    out.lmt = r ? r->lmt : 0;
    out.aux = r ? r->aux : 0;
    out.osize = r ? r->osize : 0;
    out.conid = r ? r->conid : 0;
    // Most rows name neither (a copy without an algorithm, at a TWS target): an empty text is not copied.
    const auto take = [](std::string& to, const std::string* from) {
        if (from && !from->empty()) to = *from;
        else to.clear();
    };
    take(out.algo, r ? &r->algo : nullptr);
    take(out.traded_symbol, r ? &r->traded_symbol : nullptr);
}

}  // namespace

bool order_registry::find(int32_t target_id, int64_t ticket, const std::string& role, order_row& out) const {
    std::lock_guard g(d->book);
    return find_locked(*d, target_id, ticket, role, out);
}

// A role given as a literal lands here and goes on as a string_view, so no std::string is built
// for the look-up.
bool order_registry::find(int32_t target_id, int64_t ticket, const char* role, order_row& out) const {
    std::lock_guard g(d->book);
    return find_locked(*d, target_id, ticket, role, out);
}

// Copies just the three fields that say where the order was placed, not the whole row with its
// texts. `out` is untouched when there is no row.
bool order_registry::where_of(int32_t target_id, int64_t ticket, const char* role, placed_where& out) const {
    std::lock_guard g(d->book);
    const order_row* r = row_locked(*d, target_id, ticket, role);
    if (!r) return false;
    out.fa_group = r->fa_group;
    out.account = r->account;
    out.allocation_known = r->allocation_known;
    return true;
}

// Searches the tree by uid and not the keys, so it finds a row whatever its role or ticket. `out`
// is unchanged on false.
bool order_registry::find_uid(int64_t uid, order_row& out) const {
    std::lock_guard g(d->book);
    auto it = d->rows.find(uid);
    if (it == d->rows.end()) return false;
    out = it->second.row;
    return true;
}

const order_row* order_registry::impl::row_of_order_id(int32_t target_id, int32_t order_id) const {
    // Ids below 1 stand for "no order id" (take_errors treats them so too); searched for, they
    // could match a row that has none.
    if (target_id < 1 || order_id < 1) return nullptr;
    // Walks down from the highest uid, so the newest row wins where an id was used twice: with
    // uids 5 and 9 both holding order id 12, the answer is 9. There is no index by order id: a
    // miss walks the whole book with the lock held.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const order_row& r = it->second.row;
        if (r.target_id == target_id && r.order_id == order_id) return &r;
    }
    return nullptr;
}

bool order_registry::find_by_order_id(int32_t target_id, int32_t order_id, order_row& out) const {
    std::lock_guard g(d->book);
    // The pointer must not outlive the guard; the copy on the next line is what the caller keeps.
    const order_row* r = d->row_of_order_id(target_id, order_id);
    if (r) out = *r;
    return r != nullptr;
}

bool order_registry::is_settled(int64_t uid) const {
    std::lock_guard g(d->book);
    auto it = d->rows.find(uid);
    // A uid without a row counts as settled: nothing of it can still be working. A caller that
    // must tell the two apart asks find_uid.
    return it == d->rows.end() || cleanup::status_is_dead(it->second.row.status);
}

order_registry::key_state order_registry::state_of(int32_t target_id, int64_t ticket, const std::string& role,
                                                   int64_t* conid, std::string* traded_symbol) const {
    std::lock_guard g(d->book);
    return state_locked(*d, target_id, ticket, role, conid, traded_symbol);
}

order_registry::key_state order_registry::state_of(int32_t target_id, int64_t ticket, const char* role, int64_t* conid,
                                                   std::string* traded_symbol) const {
    std::lock_guard g(d->book);
    return state_locked(*d, target_id, ticket, role, conid, traded_symbol);
}

void order_registry::terms_of(int32_t target_id, int64_t ticket, const std::string& role, key_terms& out) const {
    std::lock_guard g(d->book);
    terms_into(*d, target_id, ticket, role, out);
}

void order_registry::live_legs(int32_t target_id, std::span<const uint64_t> tickets, std::vector<uint8_t>& out) const {
    // Sized and zeroed before anything else, so that out[i] belongs to tickets[i] and the early
    // return below already leaves a complete answer: no live leg anywhere.
    out.assign(tickets.size(), 0);
    std::lock_guard g(d->book);
    // Answered without a look-up per ticket and leg when the target never had a leg; else each leg's key is looked
    // up by its code (what state_of does, without the role's word and the target's leg count asked again per leg).
    if (!has_leg_keys(*d, target_id)) return;
    const auto live = [&](int64_t ticket, int32_t code) {
        entry* const* k = d->keys.find({ticket, target_id, code});
        return k && *k && state_of_row(&(*k)->row) == key_state::live;
    };
    for (size_t i = 0; i < tickets.size(); ++i) {
        const auto ticket = static_cast<int64_t>(tickets[i]);
        // Bit 1 is a live stop-loss and bit 2 a live take-profit: 0 is neither, 3 is both. A leg
        // that was booked but has ended sets no bit.
        if (live(ticket, impl::k_stoploss)) out[i] |= 1;
        if (live(ticket, impl::k_takeprofit)) out[i] |= 2;
    }
}

// out[i] answers tickets[i]. The same number is used twice: as the ticket of the entry order's
// key, and as the position id whose net is read from by_position.
void order_registry::entry_states(int32_t target_id, std::span<const uint64_t> tickets,
                                  std::vector<entry_state>& out) const {
    out.assign(tickets.size(), entry_state{});
    static const std::string entry_role = "entry";
    // A source holding many positions asks this for each of them at every target, mostly after a quiet spell with
    // nothing of it in the cache. Read one after the other, each position waited for its key, then its row, then
    // its sum; asked for ahead, a pass at a time over all of them, their trips to memory overlap.
    thread_kept_vector<const order_row*, struct entry_rows> kept_rows;
    // Storage kept for the thread, filled again by each call. The row pointers in it are good only
    // while this call holds the lock and must not be read by a later one.
    std::vector<const order_row*>& rows = *kept_rows;
    rows.reserve(tickets.size());
    // Held across all three passes: the row pointers gathered in the second are read in the third,
    // and a change in between could leave them pointing at rows that are gone.
    std::lock_guard g(d->book);
    const int32_t entry_code = d->role_code(entry_role);
    // First pass: nothing is read yet, the key slots and the sums are merely requested. It changes
    // no result, so leaving it out would cost time alone.
    for (const uint64_t t : tickets) {
        const auto ticket = static_cast<int64_t>(t);
        d->keys.prefetch({ticket, target_id, entry_code});
        d->by_position.prefetch({target_id, ticket});
    }
    for (const uint64_t t : tickets) {
        const order_row* r = row_locked(*d, target_id, static_cast<int64_t>(t), entry_role);
        // Pushed even when null, so that rows[i] stays in step with tickets[i] for the last pass.
        rows.push_back(r);
        if (r) {
            // Taking the address of a field does not read the row, so this does not wait for
            // memory. The four fields are the ones the last pass reads.
            __builtin_prefetch(&r->status);
            __builtin_prefetch(&r->osize);
            __builtin_prefetch(&r->filled);
            __builtin_prefetch(&r->conid);
        }
    }
    for (size_t i = 0; i < tickets.size(); ++i) {
        const auto ticket = static_cast<int64_t>(tickets[i]);
        entry_state& s = out[i];
        // Without an entry row the state, size, fill and contract keep their defaults, yet the net
        // is still asked: other rows of the position may have filled.
        if (const order_row* r = rows[i]) {
            s.state = state_of_row(r);
            s.osize = r->osize;
            s.filled = r->filled;
            s.conid = r->conid;
        }
        s.net = net_of_index(*d, true, target_id, ticket, s.has_entry);
    }
}

// Answers nothing and changes nothing: it brings the slots and rows that the coming look-ups will
// want into the cache. A target or id without rows is harmless, it just finds nothing to load.
void order_registry::ask_ahead(std::span<const int32_t> targets, int64_t ticket, int64_t posid) const {
    // The usual words have codes of their own (role_code): no word is looked up. The legs go last.
    static constexpr int32_t codes[] = {impl::k_entry, impl::k_exit, impl::k_stoploss, impl::k_takeprofit};
    const int64_t ids[] = {ticket, posid};
    // The position id is left out when it is 0 or the same as the ticket, since its slots would be
    // the same: ticket 7 with position 7 asks for one id, ticket 7 with position 3 for two.
    const size_t id_count = posid != 0 && posid != ticket ? 2 : 1;
    std::lock_guard g(d->book);
    // First the slots, then the rows they lead to: a row's address is known only once its slot is in.
    for (const int32_t t : targets) {
        // Cuts the list of codes short: 2 stops after entry and exit, 4 takes in both legs. That
        // works only while the legs stand last in `codes`. The second loop must come to the same
        // count, or it would look up slots that were not requested.
        const int legs = has_leg_keys(*d, t) ? 4 : 2;
        for (size_t i = 0; i < id_count; ++i) {
            for (int r = 0; r < legs; ++r) d->keys.prefetch({ids[i], t, codes[r]});
            // The two indexes (with their sums) of (target, id) share one hash.
            const size_t h = impl::target_key_hash{}({t, ids[i]});
            d->by_position.prefetch_hashed(h);
            d->by_ticket.prefetch_hashed(h);
        }
    }
    for (const int32_t t : targets) {
        const int legs = has_leg_keys(*d, t) ? 4 : 2;
        for (size_t i = 0; i < id_count; ++i)
            for (int r = 0; r < legs; ++r) {
                entry* const* k = d->keys.find({ids[i], t, codes[r]});
                if (!k || !*k) continue;
                // The whole row: the plan reads its state, terms and fills.
                const char* row = reinterpret_cast<const char*>(&(*k)->row);
                // One request per 64 bytes, the usual cache line: a row of 400 bytes gets seven,
                // at 0, 64 and so on up to 384.
                for (size_t at = 0; at < sizeof(order_row); at += 64) __builtin_prefetch(row + at);
            }
    }
}

int32_t order_registry::net_filled(int32_t target_id, int64_t posid) const {
    bool has_entry = false;
    return net_filled(target_id, posid, has_entry);
}

int32_t order_registry::net_filled(int32_t target_id, int64_t posid, bool& has_entry) const {
    // True chooses the index by position, false (in net_filled_by_ticket) the one by ticket. A row
    // may stand under different numbers in the two, so their nets need not agree.
    return net_locked(*d, true, target_id, posid, has_entry);
}

int32_t order_registry::net_filled_by_ticket(int32_t target_id, int64_t ticket) const {
    bool has_entry = false;
    return net_filled_by_ticket(target_id, ticket, has_entry);
}

int32_t order_registry::net_filled_by_ticket(int32_t target_id, int64_t ticket, bool& has_entry) const {
    return net_locked(*d, false, target_id, ticket, has_entry);
}

// The net is thrown away; what counts is has_entry. An entry that has not filled yet therefore
// answers true.
bool order_registry::has_entry_ticket(int32_t target_id, int64_t ticket) const {
    bool has_entry = false;
    net_filled_by_ticket(target_id, ticket, has_entry);
    return has_entry;
}

int32_t order_registry::net_filled_by_source(int32_t target_id, int64_t source_id, int64_t conid) const {
    if (target_id <= 0 || source_id == 0 || conid == 0) return 0;
    std::lock_guard g(d->book);
    auto it = d->net.find({target_id, source_id, conid});
    // Nets of 0 are not kept, so a missing key means flat or unknown, and both are answered 0.
    if (it == d->net.end()) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(it->second, INT32_MIN, INT32_MAX));
}

bool order_registry::holds_net_elsewhere(int32_t target_id, int64_t source_id, int64_t except_conid) const {
    if (target_id <= 0 || source_id == 0) return false;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    std::lock_guard g(d->book);
    // The lowest possible contract id puts the start at the first contract of this target and
    // source; the walk ends as soon as either changes. Being in the map already means a net other
    // than 0, so the value need not be looked at. Rows without a contract (0) do not count.
    for (auto it = d->net.lower_bound({target_id, source_id, lowest});
         it != d->net.end() && std::get<0>(it->first) == target_id && std::get<1>(it->first) == source_id; ++it)
        if (std::get<2>(it->first) != 0 && std::get<2>(it->first) != except_conid) return true;
    return false;
}

// Looks across the targets for a holding that an order of this side would reduce: for a buy a
// negative net, for a sell a positive one. With a net of -5 at one target and +3 at another, both
// sides answer true.
bool order_registry::source_net_against(int64_t source_id, int64_t conid, bool buy) const {
    if (source_id == 0 || conid == 0) return false;
    std::lock_guard g(d->book);
    // Only the nets that are not 0 are kept: a few per target.
    for (const auto& [key, net] : d->net)
        if (std::get<1>(key) == source_id && std::get<2>(key) == conid && (buy ? net < 0 : net > 0)) return true;
    return false;
}

int64_t order_registry::working_exits_of_source(int32_t target_id, int64_t source_id, int64_t conid,
                                                int64_t except_ticket) const {
    if (target_id <= 0 || source_id == 0 || conid == 0) return 0;
    std::lock_guard g(d->book);
    int64_t sum = 0;
    for (const auto& [uid, e] : d->rows) {
        const order_row& r = e.row;
        // Uids of 0 and below are left out, which drops planned rows: they were not sent, so
        // nothing of them is working. `except_ticket` lets a caller leave out the order it is
        // deciding about.
        if (uid <= 0 || r.target_id != target_id || r.source_id != source_id || r.conid != conid ||
            r.role != "exit" || r.ticket == except_ticket || cleanup::status_is_dead(r.status))
            continue;
        // What is still open, cut to whole units and not below 0 should more be filled than
        // ordered. It counts with its side: a sell of 10 with 4 filled gives -6, a buy of 3
        // unfilled gives +3, together -3.
        const auto rest = static_cast<int64_t>(std::max(0.0, r.osize - r.filled));
        sum += is_sell_action(r.action) ? -rest : rest;
    }
    return sum;
}

int64_t order_registry::working_entries_of_position(int32_t target_id, int64_t posid, bool sells,
                                                    int64_t except_ticket) const {
    if (target_id <= 0 || posid == 0) return 0;
    std::lock_guard g(d->book);
    int64_t sum = 0;
    // Goes through the position's own rows by the index instead of the whole book, as
    // working_exits_of_source has to. The uids are resolved to rows here because the index holds
    // numbers, not pointers.
    d->by_position.for_each({target_id, posid}, [&](int64_t uid) {
        const auto it = d->rows.find(uid);
        if (it == d->rows.end()) return;
        const order_row& r = it->second.row;
        // may_fill decides here and not the status alone: an order reported filled whose last
        // execution is not booked yet still counts with its rest.
        if (!is_entry_role(r.role) || r.ticket == except_ticket || is_sell_action(r.action) != sells || !may_fill(r))
            return;
        // One side only, so the sum carries no sign: entries of 10 with 4 filled and of 5 unfilled
        // give 11, for buys and sells alike.
        sum += static_cast<int64_t>(std::max(0.0, r.osize - r.filled));
    });
    return sum;
}

int32_t order_registry::net_filled_in_account(int32_t target_id, int64_t conid, const std::string& account,
                                              int64_t& last_change_ms) const {
    // Zeroed first, so that every early return also says "no change known".
    last_change_ms = 0;
    if (conid == 0) return 0;
    std::lock_guard g(d->book);
    const auto it = d->account_nets.find(std::make_tuple(target_id, conid, account));
    if (it == d->account_nets.end()) return 0;
    // The last element of the ordered set is the newest change. Reading it needs at least one
    // element: whoever removes the last time of an account must remove its entry too, or this
    // reads past an empty set.
    last_change_ms = std::max<int64_t>(0, *it->second.changed_ms.rbegin());
    return static_cast<int32_t>(std::clamp<int64_t>(it->second.net, INT32_MIN, INT32_MAX));
}

bool order_registry::account_shared(int32_t target_id, int64_t conid, const std::string& account) const {
    if (conid == 0) return false;
    std::lock_guard g(d->book);
    // Keyed by target first: one entry per target, contract and account, a few hundred at most. A deleted target's
    // rows (ids below 1) stay for the record but are no target's: what they left in the account counts, to a close,
    // as a position made by hand does.
    for (const auto& [key, a] : d->account_nets)
        if (std::get<0>(key) > 0 && std::get<0>(key) != target_id && std::get<1>(key) == conid &&
            std::get<2>(key) == account)
            return true;
    return false;
}

double order_registry::close_working(int32_t target_id, int64_t conid, const std::string& account, bool sells,
                                     const std::set<int64_t>& except) const {
    if (conid == 0) return 0;
    std::lock_guard g(d->book);
    double left = 0;
    // Keyed by target first: one entry per target, contract and account with orders that may fill, a few at most.
    for (const auto& [key, uids] : d->unsettled) {
        if (std::get<1>(key) != conid) continue;
        // Orders in the same account count whichever target sent them, as they reduce the same
        // holding. An order with no account named counts only for the asking target, since for
        // another target nothing says where it would fill.
        const bool here = std::get<2>(key) == account || (std::get<0>(key) == target_id && std::get<2>(key).empty());
        if (!here) continue;
        for (int64_t uid : uids) {
            // The caller's own set of uids to leave out, for example orders it is about to
            // replace.
            if (except.count(uid)) continue;
            const auto it = d->rows.find(uid);
            if (it == d->rows.end()) continue;
            const order_row& row = it->second.row;
            const bool sell = is_sell_action(row.action);
            // Exits of the asked side with a status that is not final; entries and the stop-loss
            // and take-profit legs are not counted. Sell exits of 8 with 3 filled and of 2
            // unfilled make 7 for `sells` true, and 0 for false.
            if (row.role == "exit" && sell == sells && !cleanup::status_is_dead(row.status))
                left += std::max(0.0, row.osize - row.filled);
        }
    }
    return left;
}

// An empty answer has several meanings: no net at all, nets in more than one account, or the one
// net standing under an empty account name. A caller can rely on a name but cannot tell these
// apart.
std::string order_registry::sole_account_of_source(int32_t target_id, int64_t source_id, int64_t conid) const {
    if (source_id == 0 || conid == 0) return {};
    std::lock_guard g(d->book);
    const auto& nets = d->account_net_of_source;
    // The empty string sorts before all others, so this lands on the first account of the
    // contract, or beyond it if there is none.
    auto it = nets.lower_bound(std::make_tuple(target_id, source_id, conid, std::string()));
    if (it == nets.end() || std::get<0>(it->first) != target_id || std::get<1>(it->first) != source_id ||
        std::get<2>(it->first) != conid)
        return {};
    // A reference into the map's node: moving the iterator on does not disturb it, and the answer
    // is copied while the lock is still held.
    const std::string& sole = std::get<3>(it->first);
    ++it;
    // One look at the neighbour settles it: the keys are sorted, so a second account of the same
    // contract would stand right here.
    const bool more = it != nets.end() && std::get<0>(it->first) == target_id && std::get<1>(it->first) == source_id &&
                      std::get<2>(it->first) == conid;
    return more ? std::string() : sole;
}

bool order_registry::allocation_known_of_source(int32_t target_id, int64_t source_id, int64_t conid) const {
    std::lock_guard g(d->book);
    // Known unless rows are counted against it, so a source or contract the book has not met also
    // answers true.
    return d->unknown_allocation.count(std::make_tuple(target_id, source_id, conid)) == 0;
}

bool order_registry::fills_in_flight(int32_t target_id, int64_t conid, const std::string& account,
                                     int64_t except_ticket, const std::string& except_role, int64_t within_ms) const {
    if (conid == 0) return false;
    // With the clock at 100000 and within_ms at 5000, a row changed at 95000 or later counts as
    // recent. Rows carry the system clock's time, so the same clock is asked here.
    const int64_t since = wall_ms() - within_ms;
    std::lock_guard g(d->book);
    const auto it = d->unsettled.find(std::make_tuple(target_id, conid, account));
    if (it == d->unsettled.end()) return false;
    // The caller's own order, found by its key and left out by comparing addresses. When it has no
    // row this is null, which matches no row, and every order is then considered.
    const order_row* own = row_locked(*d, target_id, except_ticket, except_role);
    for (int64_t uid : it->second) {
        const auto row = d->rows.find(uid);
        if (row == d->rows.end() || &row->second.row == own) continue;
        // The time of the last change is what counts, not that of booking: an old order that has
        // just had a partial fill is in flight again.
        if (row->second.row.updated_ms >= since) return true;
    }
    return false;
}

void order_registry::nets_by_position_of_source(int32_t target_id, int64_t source_id, int64_t conid,
                                                std::vector<std::pair<int64_t, int32_t>>& out) const {
    out.clear();
    if (source_id == 0 || conid == 0) return;
    std::lock_guard g(d->book);
    const auto& nets = d->position_net_of_source;
    // The keys are sorted by target, source, contract and position, so the positions wanted lie
    // side by side and come out in ascending order. Position 0, where present, stands for rows
    // that name no position. Nets of 0 are not in the map.
    for (auto it = nets.lower_bound(std::make_tuple(target_id, source_id, conid, std::numeric_limits<int64_t>::min()));
         it != nets.end() && std::get<0>(it->first) == target_id && std::get<1>(it->first) == source_id &&
         std::get<2>(it->first) == conid;
         ++it)
        out.emplace_back(std::get<3>(it->first),
                         static_cast<int32_t>(std::clamp<int64_t>(it->second, INT32_MIN, INT32_MAX)));
}

void order_registry::nets_of_symbol_elsewhere(int32_t target_id, int64_t source_id, const std::string& symbol,
                                              int64_t except_conid, std::vector<held_net>& out) const {
    out.clear();
    if (target_id <= 0 || source_id == 0) return;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    std::lock_guard g(d->book);
    const auto& nets = d->position_net_of_source;
    for (auto it = nets.lower_bound(std::make_tuple(target_id, source_id, lowest, lowest));
         it != nets.end() && std::get<0>(it->first) == target_id && std::get<1>(it->first) == source_id; ++it) {
        const int64_t conid = std::get<2>(it->first), posid = std::get<3>(it->first);
        // The contract asked about is what "elsewhere" leaves out; a contract or position of 0
        // could not be named to the caller.
        if (conid == 0 || conid == except_conid || posid == 0) continue;
        // The position's rows in that contract name the source symbol they copy (and the one traded, when booked).
        bool ours = false;
        std::string traded;
        // The net's key has no symbol, so the position's rows are asked for it. Source and
        // contract are checked again, as one position id can have rows of several contracts. The
        // first traded symbol that is not empty is taken.
        d->by_position.for_each({target_id, posid}, [&](int64_t uid) {
            const auto row = d->rows.find(uid);
            if (row != d->rows.end() && row->second.row.source_id == source_id && row->second.row.conid == conid &&
                row->second.row.symbol == symbol) {
                ours = true;
                if (traded.empty()) traded = row->second.row.traded_symbol;
            }
        });
        // A net whose rows name another symbol is passed over, even though it belongs to the same
        // source.
        if (ours)
            out.push_back({conid, posid, static_cast<int32_t>(std::clamp<int64_t>(it->second, INT32_MIN, INT32_MAX)),
                           std::move(traded)});
    }
}

void order_registry::net_positions_of_source(int64_t source_id, std::vector<net_position>& out) const {
    out.clear();
    if (source_id == 0) return;
    struct group {
        net_position pos;
        int64_t net = 0;
        int64_t latest_ms = 0;
        bool has_posid = false;
    };
    // Built from the rows because the caller wants symbols, times and a position id beside the
    // net. The groups are copies, so the second half runs without the lock.
    std::map<impl::target_key, group> groups;
    {
        std::lock_guard g(d->book);
        for (const auto& [uid, e] : d->rows) {
            const order_row& r = e.row;
            if (r.source_id != source_id || r.target_id <= 0 || r.conid == 0) continue;
            group& gr = groups[{r.target_id, r.conid}];
            gr.pos.target_id = r.target_id;
            gr.pos.conid = r.conid;
            gr.net += signed_whole(r);
            // The first row that names a symbol decides, in order of uid; later rows do not
            // overwrite it.
            if (gr.pos.symbol.empty()) gr.pos.symbol = r.symbol;
            if (gr.pos.traded_symbol.empty()) gr.pos.traded_symbol = r.traded_symbol;
            // Rows without a fill do not move this time. A row that has no change time falls back
            // on its booking time.
            if (r.filled > 0)
                gr.pos.newest_fill_ms = std::max(gr.pos.newest_fill_ms, r.updated_ms > 0 ? r.updated_ms : r.created_ms);
            // Ascending uids: a later uid of the same time wins the tie.
            if (r.filled > 0 && r.posid != 0 && (!gr.has_posid || r.created_ms >= gr.latest_ms)) {
                // The group gets the position id of its latest filled row by booking time, not by
                // last change. Filled rows booked at 100 for position 7 and at 200 for position 8
                // give 8.
                gr.pos.posid = r.posid;
                gr.latest_ms = r.created_ms;
                gr.has_posid = true;
            }
        }
    }
    for (auto& [key, gr] : groups) {
        // Buys and sells that cancel out, such as +5 and -5, leave nothing to report, although the
        // group has rows.
        if (gr.net == 0) continue;
        gr.pos.net = static_cast<int32_t>(std::clamp<int64_t>(gr.net, INT32_MIN, INT32_MAX));
        out.push_back(std::move(gr.pos));
    }
}

// Copies sent rows with both a fill and an average price, in ascending uid; a row filled without a
// known price is left out, as are planned ones.
void order_registry::filled_rows_of_source(int64_t source_id, std::vector<order_row>& out) const {
    out.clear();
    if (source_id == 0) return;
    std::lock_guard g(d->book);
    for (const auto& [uid, e] : d->rows)
        if (uid > 0 && e.row.source_id == source_id && e.row.filled > 0 && e.row.avg_price > 0) out.push_back(e.row);
}

void order_registry::entries_of_position(int32_t target_id, int64_t posid, std::vector<order_row>& out) const {
    out.clear();
    if (target_id <= 0 || posid == 0) return;
    std::lock_guard g(d->book);
    std::vector<int64_t> uids;
    d->by_position.for_each({target_id, posid}, [&uids](int64_t uid) { uids.push_back(uid); });
    // Sorted by uid so that the entries come in the order of their uids, whatever order the index
    // gives them in.
    std::sort(uids.begin(), uids.end());
    for (int64_t uid : uids) {
        auto it = d->rows.find(uid);
        // Uids of 0 and below are left out: a planned entry has not been sent.
        if (uid > 0 && it != d->rows.end() && it->second.row.role == "entry") out.push_back(it->second.row);
    }
}

bool order_registry::knows_source_order(int64_t source_id, int64_t ticket) const {
    // A pair with a 0 in it is not counted in the map, and (0, 0) is the key that marks its free
    // slots, so neither may be looked up.
    if (source_id == 0 || ticket == 0) return false;
    std::lock_guard g(d->book);
    return d->source_tickets.contains({source_id, ticket});
}

// Works in two steps: the uids are gathered under one lock, then each is looked up under its own.
// The list is therefore not a snapshot of one moment, and an order booked in between is missing.
void order_registry::live_orders_of_source(int64_t source_id, std::vector<live_order>& out) const {
    out.clear();
    if (source_id == 0) return;
    std::vector<int64_t> uids;
    {
        std::lock_guard g(d->book);
        for (const auto& [uid, e] : d->rows)
            if (uid > 0 && e.row.source_id == source_id && e.row.ticket != 0) uids.push_back(uid);
    }
    // The lock is let go in between: each row is looked up again, as it may have changed meanwhile.
    for (int64_t uid : uids) {
        order_row r;
        // Both calls take the book lock themselves, so it must not be held here. An order that
        // ended since the first step, or whose row is gone, is dropped.
        if (is_settled(uid) || !find_uid(uid, r)) continue;
        out.push_back(live_order{r.uid, r.target_id, r.ticket, r.role, r.symbol, r.created_ms, r.lmt, r.aux});
    }
}

void order_registry::live_bracket_tickets_of_source(int32_t target_id, int64_t source_id, int64_t conid,
                                                    std::vector<int64_t>& out) const {
    out.clear();
    if (target_id < 1 || source_id == 0 || conid == 0) return;
    std::lock_guard g(d->book);
    // Kept by target and contract, not by source, so the rows of other sources have to be sifted
    // out below.
    auto set = d->live_brackets.find({target_id, conid});
    if (set == d->live_brackets.end()) return;
    std::set<int64_t> seen;
    for (int64_t uid : set->second) {
        auto it = d->rows.find(uid);
        if (it == d->rows.end() || it->second.row.source_id != source_id) continue;
        // A stop-loss and a take-profit of one ticket are two rows but one answer. The tickets
        // come in the order of the lowest uid that names them.
        if (seen.insert(it->second.row.ticket).second) out.push_back(it->second.row.ticket);
    }
}

void order_registry::live_bracket_tickets(int32_t target_id, int64_t conid, std::vector<int64_t>& out) const {
    out.clear();
    if (target_id < 1 || conid == 0) return;
    std::lock_guard g(d->book);
    auto set = d->live_brackets.find({target_id, conid});
    if (set == d->live_brackets.end()) return;
    std::set<int64_t> seen;
    for (int64_t uid : set->second) {
        auto it = d->rows.find(uid);
        if (it == d->rows.end()) continue;
        // As in live_bracket_tickets_of_source, a ticket is given once; here the legs of all
        // sources count.
        if (seen.insert(it->second.row.ticket).second) out.push_back(it->second.row.ticket);
    }
}

int64_t order_registry::parent_uid_of(int32_t target_id, int64_t ticket) const {
    order_row r;
    // 0 says that the ticket has no entry row at this target.
    return find(target_id, ticket, "entry", r) ? r.uid : 0;
}

order_registry::book_tally order_registry::tally(int64_t since_ms) const {
    book_tally t;
    std::map<int64_t, int32_t> by_source;
    std::map<int32_t, int32_t> by_target;
    {
        std::lock_guard g(d->book);
        for (const auto& [uid, e] : d->rows) {
            const order_row& r = e.row;
            // Negative uids are planned rows. They are counted apart and in no other figure, so
            // `rows` and `live` speak of booked orders alone.
            if (uid < 0) {
                ++t.planned;
                continue;
            }
            // Rows that copy no source order are in none of the figures.
            if (r.source_id == 0) continue;
            ++t.rows;
            if (!cleanup::status_is_dead(r.status)) ++t.live;
            if (r.filled != 0) ++t.filled;
            // A since_ms below 1 means no limit, so every counted row is recent. With 5000, a row
            // booked at exactly 5000 still is.
            if (since_ms < 1 || r.created_ms >= since_ms) {
                ++t.recent;
                ++by_source[r.source_id];
                ++by_target[r.target_id];
            }
        }
    }
    // Copied from ordered maps after the lock is released, so both lists are sorted by id.
    t.by_source.assign(by_source.begin(), by_source.end());
    t.by_target.assign(by_target.begin(), by_target.end());
    return t;
}

std::vector<copy_ref> order_registry::copy_refs(int64_t since_ms) const {
    std::vector<copy_ref> out;
    std::lock_guard g(d->book);
    for (const auto& [uid, e] : d->rows)
        if (uid >= 0 && e.row.source_id != 0 && e.row.created_ms >= since_ms)
            out.push_back(copy_ref{e.row.source_id, e.row.target_id, e.row.created_ms});
    return out;
}

std::vector<int64_t> order_registry::copy_times(int64_t since_ms) const {
    std::vector<int64_t> out;
    // copy_refs takes the book lock, so it must not be held here; the times come in the order of
    // the uids, which need not be that of time.
    for (const auto& c : copy_refs(since_ms)) out.push_back(c.created_ms);
    return out;
}

std::vector<order_row> order_registry::recent(size_t n) const {
    std::vector<order_row> out;
    {
        std::lock_guard g(d->book);
        out.reserve(d->rows.size());
        // The whole book is copied, planned rows included, and sorted after the lock is released:
        // the other threads wait for the copying but not for the sorting.
        for (const auto& [uid, e] : d->rows) out.push_back(e.row);
    }
    // Last change, or the booking time for a row that has none; without the fallback such rows
    // would sink to the end.
    auto time_of = [](const order_row& r) { return r.updated_ms > 0 ? r.updated_ms : r.created_ms; };
    // Newest first. Rows of the same time come in no fixed order, so which of them survive the cut
    // to n can differ.
    std::sort(out.begin(), out.end(), [&](const order_row& a, const order_row& b) { return time_of(a) > time_of(b); });
    if (out.size() > n) out.resize(n);
    return out;
}

size_t order_registry::size() const {
    std::lock_guard g(d->book);
    // Counts planned rows too, so it can be larger than the `rows` of a tally.
    return d->rows.size();
}

}  // namespace routing
