/*
 * Turns stored symbol mapping tables into a message for another copier and stores the tables
 * received from one. Local row ids mean nothing to the other side, so export_for resolves each
 * reference into a full contract, basket or order default, and the importer turns these back into
 * local ids. What was received is marked with its sender and the sender's name for it, and that
 * pair finds the same entry again on the next delivery. import_from runs in a fixed order: note
 * the tables to keep, store those sent, then remove what the sender no longer sends.
 */
#include "src/routing/signal_feed/signal_mapping.h"

#include <map>
#include <set>

#include "src/config/i18n.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/globals/zorb_globals.h"
#include "src/ibutcontract/zorb_contract_map.h"
#include "src/mapping/mapping_db.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/source_names.h"

namespace routing::signal_mapping {
namespace {

// The local uid is left out on purpose: the receiver finds the contract by its IB key or stores it
// under a uid of its own.
vlx_signal::map_contract to_wire(const mapping::contract_row& c) {
    vlx_signal::map_contract w;
    w.conid = c.conid;
    w.symbol = c.symbol;
    w.local_symbol = c.local_symbol;
    w.sec_type = c.sec_type;
    w.exchange = c.exchange;
    w.primary_exchange = c.primary_exchange;
    w.currency = c.currency;
    w.expiry = c.expiry;
    w.strike = c.strike;
    w.right = c.right;
    w.multiplier = c.multiplier;
    w.min_tick = c.min_tick;
    w.trading_class = c.trading_class;
    w.long_name = c.long_name;
    return w;
}

// The uid is not filled in, because at this point it is not known whether the receiving store
// holds the contract.
mapping::contract_row from_wire(const vlx_signal::map_contract& w) {
    mapping::contract_row c;
    c.conid = w.conid;
    c.symbol = w.symbol;
    c.local_symbol = w.local_symbol;
    c.sec_type = w.sec_type;
    c.exchange = w.exchange;
    c.primary_exchange = w.primary_exchange;
    c.currency = w.currency;
    c.expiry = w.expiry;
    c.strike = w.strike;
    c.right = w.right;
    c.multiplier = w.multiplier;
    c.min_tick = w.min_tick;
    c.trading_class = w.trading_class;
    c.long_name = w.long_name;
    return c;
}

// An order default as sent: under the name its own sender gave it when it was received from a third copier.
bool order_default_of(mapping::mapping_db& db, int64_t id, vlx_signal::map_order_default& out) {
    mapping::order_defaults od;
    // Id 0 stands for "no order default". If one cannot be loaded, the row or leg is still sent,
    // just without it.
    if (id == 0 || !db.assigned_defaults(id, 0, od)) return false;
    out.name = od.hub_from.empty() ? od.name : od.hub_name;
    out.tif = od.tif;
    out.outside_rth = od.outside_rth;
    return true;
}

// Also fills `c`, which callers use after a true result. A contract without a conid above 0 does
// not count as tradeable.
bool tradeable(mapping::mapping_db& db, int64_t uid, mapping::contract_row& c) {
    return uid > 0 && db.contract_load(uid, c) && c.conid > 0;
}

bool basket_of(mapping::mapping_db& db, int64_t id, vlx_signal::map_basket& out) {
    mapping::basket_row b;
    if (id <= 0 || !db.basket_load(id, b) || b.legs.empty()) return false;
    out.name = b.hub_from.empty() ? b.name : b.hub_name;
    out.kind = b.kind;
    for (const auto& leg : b.legs) {
        mapping::contract_row c;
        // One leg without a tradeable contract refuses the whole basket, since a basket short of a
        // leg would trade something else. `out` may be partly filled by then and must not be used.
        if (!tradeable(db, leg.contract_uid, c)) return false;
        vlx_signal::map_basket_leg l;
        l.contract = to_wire(c);
        l.action_is_buy = leg.action_is_buy;
        l.conv_fac = leg.conv_fac;
        l.default_size = leg.default_size;
        l.has_order_default = order_default_of(db, leg.order_default_id, l.order_default);
        out.legs.push_back(std::move(l));
    }
    return true;
}

// False: the row cannot be sent (no tradeable contract).
bool row_of(mapping::mapping_db& db, const mapping::mapping_row& r, vlx_signal::map_row& out) {
    // Fields are written as they are found, so after false `out` is incomplete; export_for drops
    // such a row and counts it.
    out.symbol = r.symbol;
    out.conv_fac = r.conv_fac;
    out.invert = r.invert;
    out.has_order_default = order_default_of(db, r.order_default_id, out.order_default);
    if (r.target_kind == mapping::target_contract) {
        mapping::contract_row c;
        if (!tradeable(db, r.target_ref, c)) return false;
        out.kind = 0;
        out.has_target = true;
        out.target = to_wire(c);
    } else if (r.target_kind == 1) {
        out.kind = 1;
        out.has_basket = basket_of(db, r.target_ref, out.basket);
        if (!out.has_basket) return false;
        return true;  // a basket row carries no source contract
    } else {
        // A row that names its target by symbol alone refers to no contract, so there is nothing
        // that could keep it from being sent.
        out.kind = 2;
        out.target_symbol = r.target_symbol;
    }
    mapping::contract_row source;
    // The source contract is optional and needs no conid. If it cannot be loaded, the row goes out
    // without one.
    if (r.source_ref > 0 && db.contract_load(r.source_ref, source)) {
        out.has_source = true;
        out.source = to_wire(source);
    }
    return true;
}

// One delivery's work on the receiving store.
class importer {
public:
    // Takes stock of the store before anything changes. Names are collected from all entries, so
    // new ones can avoid them, but only entries marked with this sender are indexed for
    // replacement or removal; tables of the user or of other senders cannot be reached through
    // these maps.
    importer(mapping::mapping_db& db, const std::string& sender, const std::string& display)
        : db_(db), sender_(sender), display_(display) {
        for (const auto& s : db_.sets()) {
            table_names_.push_back(s.name);
            if (s.hub_from == sender_) tables_[s.hub_name] = s;
        }
        // All contracts are indexed, whoever brought them, so that a received one is matched with
        // any contract already held.
        for (const auto& c : db_.contracts()) by_key_[mapping::mapping_db::ib_key_of(c)] = c.uid;
        for (const auto& b : db_.baskets()) {
            basket_names_.push_back(b.name);
            if (b.hub_from == sender_) baskets_[b.hub_name] = b.id;
        }
        for (const auto& od : db_.order_default_list()) {
            default_names_.push_back(od.name);
            if (od.hub_from == sender_) defaults_[od.hub_name] = od;
        }
    }

    void take(const vlx_signal::map_set& set) {
        // Noted before anything can fail, so that remove_unsent does not delete a table which was
        // sent but could not be stored.
        received_.insert(set.name);
        int64_t id = 0;
        if (auto it = tables_.find(set.name); it != tables_.end()) {
            id = it->second.id;
            // A known table is emptied and filled again instead of being deleted and created,
            // because routes refer to it by its id.
            db_.set_clear(id);
            if (it->second.set_type != set.set_type) db_.set_retype(id, set.set_type);
        } else {
            const std::string name = new_name(set.name, table_names_);
            id = db_.set_create(name, "received from " + display_, set.set_type);
            if (id == 0) {
                ++rows_not_stored_;
                return;
            }
            // The local name differs from the sender's, so without this mark the next delivery
            // would not recognise the table and would create another.
            db_.set_mark_hub(id, sender_, set.name);
        }
        for (const vlx_signal::map_row& r : set.rows) take_row(id, r);
    }

    // Protects a table from remove_unsent without touching its rows.
    void keep(const std::string& name) { received_.insert(name); }

    // Must run after all keep and take calls. The order matters: table rows use baskets and order
    // defaults, and basket legs use order defaults, so each deletion can bring the use count of
    // the next group to 0. Entries still used elsewhere, for instance in a table of the user's
    // own, stay.
    void remove_unsent() {
        for (const auto& [hub_name, set] : tables_)
            if (!received_.count(hub_name) && db_.set_delete(set.id)) ++tables_removed_;
        for (const auto& [hub_name, id] : baskets_)
            if (!baskets_stored_.count(hub_name) && db_.basket_uses(id) == 0) db_.basket_delete(id);
        for (const auto& [hub_name, od] : defaults_)
            if (!defaults_stored_.count(hub_name) && db_.order_default_uses(od.id) == 0)
                db_.order_default_delete(od.id);
    }

    bool new_contracts() const { return new_contracts_; }

    // Builds the text from the counters and changes nothing, so import_from can call it once per
    // language. Counts of 0 are left out: 2 tables with 30 rows and 1 failed row give "2 table(s),
    // 30 row(s) from 'Desk', 1 row(s) not stored".
    std::string summary(int tables, uint32_t skipped) const {
        const std::string first[] = {std::to_string(tables), std::to_string(rows_stored_), display_};
        std::string out = i18n::fill(i18n::tr("#1 table(s), #2 row(s) from '#3'"), first, 3);
        const auto add = [&out](const char* text, long long n) {
            if (n == 0) return;
            const std::string v = std::to_string(n);
            out += ", " + i18n::fill(text, &v, 1);
        };
        add(i18n::tr("#1 table(s) no longer sent removed"), tables_removed_);
        add(i18n::tr("#1 row(s) not stored"), rows_not_stored_);
        add(i18n::tr("#1 basket(s)"), static_cast<long long>(baskets_stored_.size()));
        add(i18n::tr("#1 order default(s)"), static_cast<long long>(defaults_stored_.size()));
        add(i18n::tr("#1 row(s) the sender could not send (no tradeable contract)"), skipped);
        return out;
    }

private:
    // Table "Futures" from "Desk" is wished for as "HUB: Futures (Desk)", and unique_from settles
    // clashes with the names taken. The result joins that list at once, so a second new entry in
    // the same delivery cannot get the same name.
    std::string new_name(const std::string& received, std::vector<std::string>& taken) const {
        std::string wish = "HUB: " + received;
        if (!display_.empty()) wish += " (" + display_ + ")";
        std::string name = routing::source_names::unique_from(wish, taken);
        taken.push_back(name);
        return name;
    }

    void take_row(int64_t set, const vlx_signal::map_row& r) {
        mapping::mapping_row row;
        row.set_id = set;
        row.symbol = r.symbol;
        row.conv_fac = r.conv_fac;
        row.invert = r.invert;
        if (r.kind == 1 && r.has_basket) {
            row.target_kind = 1;
            row.target_ref = basket(r.basket);
        } else if (r.kind == 0 && r.has_target) {
            row.target_kind = mapping::target_contract;
            row.target_ref = contract(r.target);
        } else {
            row.target_kind = 2;
            row.target_symbol = r.target_symbol;
        }
        // A reference of 0 or less means the basket or contract was refused or could not be saved.
        // Rows of kind 2 carry a symbol and have no reference to check.
        if (row.target_kind != 2 && row.target_ref <= 0) {
            ++rows_not_stored_;
            return;
        }
        // Without its source contract the row would be stored and never found by that contract's orders.
        if (r.has_source && !acceptable(r.source)) {
            ++rows_not_stored_;
            return;
        }
        if (r.has_source) row.source_ref = std::max<int64_t>(0, contract(r.source));
        // An order default that could not be stored becomes 0, meaning none, and the row is kept.
        if (r.has_order_default) row.order_default_id = std::max<int64_t>(0, order_default(r.order_default));
        if (db_.mapping_save(row) > 0) ++rows_stored_;
        else ++rows_not_stored_;
    }

    // 0 is "no conid" (the contract is found by its fields); any other number out of range would be cut down to
    // another instrument's conid where contracts are held.
    static bool acceptable(const vlx_signal::map_contract& w) {
        // Cut down to 32 bits, 4294967301 would become 5 and so name a different instrument.
        return w.conid == 0 || mapping::conid_in_range(w.conid);
    }

    // A contract this copier knows by its IB key is used as it stands: a peer never rewrites this copier's contracts.
    // 0 for a contract that is refused.
    int64_t contract(const vlx_signal::map_contract& w) {
        if (!acceptable(w)) return 0;
        const mapping::contract_row c = from_wire(w);
        const std::string key = mapping::mapping_db::ib_key_of(c);
        if (auto it = by_key_.find(key); it != by_key_.end() && it->second > 0) return it->second;
        const int64_t uid = db_.contract_save(c);
        if (uid <= 0) return uid;
        // Remembered at once, so a contract that occurs in many rows of the delivery is saved one
        // time.
        by_key_[key] = uid;
        const zorb_globals* g = routing::run_globals();
        const auto map = g ? g->contract_map() : nullptr;
        // Raised only for a newly saved contract whose conid the running contract map does not
        // know; import_from then passes the contracts on once at the end, not once per row.
        // Contracts with conid 0 do not raise it.
        if (c.conid > 0 && map && !map->uid_to_contract(static_cast<int32_t>(c.conid))) new_contracts_ = true;
        return uid;
    }

    int64_t order_default(const vlx_signal::map_order_default& w) {
        // The first default stored under a name serves the whole delivery; later ones with that
        // name reuse its id and their values are not looked at.
        if (auto it = defaults_stored_.find(w.name); it != defaults_stored_.end()) return it->second;
        mapping::order_defaults od;
        if (auto it = defaults_.find(w.name); it != defaults_.end()) {
            // Reusing the id makes the save an update, so rows that refer to this default keep it.
            // The local name is kept too, even if the user has changed it.
            od.id = it->second.id;
            od.name = it->second.name;
        }
        if (od.name.empty()) od.name = new_name(w.name, default_names_);
        od.tif = w.tif;
        od.outside_rth = w.outside_rth;
        const int64_t id = db_.order_default_save(od);
        if (id > 0) {
            db_.order_default_mark_hub(id, sender_, w.name);
            defaults_stored_[w.name] = id;
        }
        return id;
    }

    int64_t basket(const vlx_signal::map_basket& w) {
        // As with order defaults, the first basket stored under a name stands for all further rows
        // that name it.
        if (auto it = baskets_stored_.find(w.name); it != baskets_stored_.end() && it->second != 0) return it->second;
        mapping::basket_row b;
        // A basket known from an earlier delivery is loaded to keep its id, name and comment. If
        // it is unknown or can no longer be loaded, a fresh one is started, discarding whatever a
        // failed load left in `b`.
        if (auto it = baskets_.find(w.name); it == baskets_.end() || !db_.basket_load(it->second, b)) {
            b = mapping::basket_row{};
            b.name = new_name(w.name, basket_names_);
            b.comment = "received from " + display_;
        }
        // Any kind other than 1 is stored as 0, so no unknown value from the wire gets into the
        // store.
        b.kind = w.kind == 1 ? 1 : 0;
        b.legs.clear();
        for (const vlx_signal::map_basket_leg& l : w.legs) {
            mapping::basket_row::leg leg;
            // Legs are numbered 0, 1, 2 in the order received, since the size is taken before the
            // leg is appended.
            leg.seq = static_cast<int32_t>(b.legs.size());
            leg.contract_uid = contract(l.contract);
            // Leaves before basket_save, so a basket stored earlier keeps its old legs. The row
            // that asked for it is counted as not stored, while contracts saved for the legs
            // before this one remain.
            if (leg.contract_uid <= 0) return 0;
            leg.action_is_buy = l.action_is_buy;
            leg.conv_fac = l.conv_fac;
            leg.default_size = l.default_size;
            if (l.has_order_default) leg.order_default_id = std::max<int64_t>(0, order_default(l.order_default));
            b.legs.push_back(leg);
        }
        const int64_t id = db_.basket_save(b);
        if (id > 0) {
            db_.basket_mark_hub(id, sender_, w.name);
            baskets_stored_[w.name] = id;
        }
        return id;
    }

    mapping::mapping_db& db_;
    const std::string sender_;
    const std::string display_;
    std::vector<std::string> table_names_, basket_names_, default_names_;
    // These three maps hold what this sender had delivered before, keyed by the sender's names.
    // They are not updated during the import, so remove_unsent looks at old entries and not at
    // those just created.
    std::map<std::string, mapping::set_row> tables_;
    std::map<std::string, int64_t> baskets_;
    std::map<std::string, mapping::order_defaults> defaults_;
    std::map<std::string, int64_t> by_key_;
    std::set<std::string> received_;
    // What this delivery has stored so far, by the sender's name. It avoids storing twice, tells
    // remove_unsent what is still sent and supplies the counts in the summary.
    std::map<std::string, int64_t> baskets_stored_, defaults_stored_;
    long long rows_stored_ = 0, rows_not_stored_ = 0, tables_removed_ = 0;
    bool new_contracts_ = false;
};

}  // namespace

// Sends the tables that routes of the given sources use. If the store is closed or no run globals
// exist, the result is empty.
vlx_signal::mapping_sets export_for(const std::vector<long long>& source_ids) {
    vlx_signal::mapping_sets out;
    mapping::mapping_db& db = mapping::db();
    if (!db.is_open()) return out;
    const std::set<long long> ids(source_ids.begin(), source_ids.end());
    // A set, so a table shared by several routes is sent once: routes with tables 5, 5 and 8 give
    // {5, 8}.
    std::set<int64_t> tables;
    if (const zorb_globals* g = routing::run_globals())
        for (const zorbex_route& r : g->routes())
            if (ids.count(r.source_uid) && r.mapping_set_id > 0) tables.insert(r.mapping_set_id);
    std::map<int64_t, mapping::set_row> sets;
    for (auto& s : db.sets()) sets[s.id] = std::move(s);
    for (int64_t id : tables) {
        auto it = sets.find(id);
        // A table received from another copier is never passed on.
        if (it == sets.end() || !it->second.hub_from.empty()) continue;
        vlx_signal::map_set set;
        set.name = it->second.name;
        set.set_type = it->second.set_type;
        // Rows that cannot be sent are counted across all tables. A table is sent even if none of
        // its rows could be, so the receiver does not take it for one that was withdrawn.
        for (const mapping::mapping_row& r : db.mappings(id)) {
            vlx_signal::map_row row;
            if (row_of(db, r, row)) set.rows.push_back(std::move(row));
            else ++out.skipped_rows;
        }
        out.sets.push_back(std::move(set));
    }
    return out;
}

// Returns the number of tables received, which may be higher than the number stored; 0 also stands
// for a closed store, with the reason in `summary`. `summary_shown` may be null.
int import_from(const std::string& sender, const std::string& display_name, const vlx_signal::mapping_sets& received,
                std::string& summary, std::string* summary_shown) {
    summary.clear();
    if (summary_shown) summary_shown->clear();
    mapping::mapping_db& db = mapping::db();
    if (!db.is_open()) {
        summary = "the mapping store is not open";
        if (summary_shown) *summary_shown = i18n::tr("the mapping store is not open");
        return 0;
    }
    importer in(db, sender, display_name);
    // A table the sender had to leave out of this answer is still sent: what is stored of it stays as it is.
    for (const std::string& name : received.cut_tables) in.keep(name);
    for (const vlx_signal::map_set& set : received.sets) in.take(set);
    // A delivery with neither sets nor cut tables removes every table held from this sender.
    in.remove_unsent();
    if (in.new_contracts())
        if (const auto facade = ib_contract_facade::installed())
            facade->REFLECT_CONTRACTS_VEC(ib_contract_facade::text());
    const int tables = static_cast<int>(received.sets.size());
    {
        // `summary` is built under language 0, and the inner block ends that before the second
        // text is built in the user's language.
        i18n::lang_scope english(0);
        summary = in.summary(tables, received.skipped_rows);
    }
    if (summary_shown) *summary_shown = in.summary(tables, received.skipped_rows);
    return tables;
}

}  // namespace routing::signal_mapping
