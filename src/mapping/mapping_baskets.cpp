// Baskets: save with all legs, delete while unused, list, uses, and the hub mark.
#include <cmath>

#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

// Left as the last error by basket_delete, which tells a refusal from a failed statement, as both
// return false.
const char* const basket_in_use = "basket is still referenced by a mapping";

// SQLite stores a NaN as NULL, so such a number would not read back as saved. One bad leg refuses
// the whole basket; a basket without legs passes.
bool legs_are_finite(const basket_row& b) {
    for (const auto& l : b.legs)
        if (!std::isfinite(l.conv_fac) || !std::isfinite(l.default_size)) return false;
    return true;
}

}  // namespace

load_state load_basket(mapping_db::impl& s, int64_t id, basket_row& row) {
    // Header and legs are read while the connection is held, so they belong to one state of the basket.
    std::lock_guard<qv_mutex> g(s.conn);
    // Filled aside and moved into row only at the end, so the caller's row is untouched unless the
    // result is found.
    basket_row found;
    bool any = false;
    if (!s.query("SELECT id,name,kind,IFNULL(comment,''),IFNULL(hub_from,''),IFNULL(hub_name,'') FROM basket "
                 "WHERE id=?1",
                 {id}, [&](qv_sqlite::sql_statement& st) {
                     found.id = st.int64(0);
                     found.name = st.text(1).str();
                     found.kind = st.int32(2);
                     found.comment = st.text(3).str();
                     found.hub_from = st.text(4).str();
                     found.hub_name = st.text(5).str();
                     any = true;
                 }))
        return load_state::failed;
    if (!any) return load_state::missing;
    // A basket whose legs could not be read is not handed out as a basket without legs.
    if (!s.query("SELECT id,basket_id,seq,contract_uid,action_is_buy,conv_fac,default_size,IFNULL(order_default_id,0) "
                 "FROM basket_leg WHERE basket_id=?1 ORDER BY seq,id",
                 {id}, [&](qv_sqlite::sql_statement& st) {
                     basket_row::leg l;
                     l.id = st.int64(0);
                     l.basket_id = st.int64(1);
                     l.seq = st.int32(2);
                     l.contract_uid = st.int64(3);
                     l.action_is_buy = st.int64(4) != 0;
                     l.conv_fac = st.dbl(5);
                     l.default_size = st.dbl(6);
                     l.order_default_id = st.int64(7);
                     // The query orders by seq, so appending restores the leg order that
                     // basket_save was given.
                     found.legs.push_back(l);
                 }))
        return load_state::failed;
    row = std::move(found);
    return load_state::found;
}

// Folds missing and failed into false; code that must tell them apart calls load_basket.
bool mapping_db::basket_load(int64_t id, basket_row& row) { return load_basket(*d, id, row) == load_state::found; }

// An id of 0 inserts, any other updates. The legs are replaced as a whole, so the ids of b's legs
// are ignored and stored legs get new rows on each save.
int64_t mapping_db::basket_save(const basket_row& b) {
    if (!legs_are_finite(b)) return 0;
    int64_t id = 0;
    // No reader sees the basket between its old and its new legs: the transaction holds the connection.
    const bool ok = d->transaction([&] {
        // An UPDATE that matches no row returns no id, so saving a basket that is gone fails
        // instead of creating it anew. Neither statement writes the hub columns, so an update
        // leaves the hub mark alone.
        if (b.id != 0)
            id = d->write_returning_id("UPDATE basket SET name=?1,kind=?2,comment=?3 WHERE id=?4 RETURNING id",
                                       {b.name, b.kind, text_or_null(b.comment), b.id});
        else
            id = d->write_returning_id("INSERT INTO basket(name,kind,comment,created) VALUES(?1,?2,?3,0) RETURNING id",
                                       {b.name, b.kind, text_or_null(b.comment)});
        if (id == 0 || !d->run("DELETE FROM basket_leg WHERE basket_id=?1", {id})) return false;
        for (size_t i = 0; i < b.legs.size(); ++i) {
            const auto& l = b.legs[i];
            // seq is the position in b.legs, not the leg's own seq: legs carrying 5, 5, 9 are
            // stored as 0, 1, 2.
            if (!d->run("INSERT INTO basket_leg(basket_id,seq,contract_uid,action_is_buy,conv_fac,default_size,"
                        "order_default_id) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                        {id, static_cast<int64_t>(i), l.contract_uid, l.action_is_buy, l.conv_fac, l.default_size,
                         id_or_null(l.order_default_id)}))
                return false;
        }
        return true;
    });
    if (!ok) return 0;
    // Cached answers of any set may rest on this basket, so 0 drops them all. It has to follow the
    // transaction: a lookup that read the old legs then holds an older drop count and
    // store_resolution discards its answer, while an earlier drop would let it be cached.
    cache_drop(0);
    return id;
}

bool mapping_db::basket_delete(int64_t id) {
    bool refused = false;
    const bool ok = d->transaction([&] {
        int64_t uses = 0;
        // Only a count that was read decides: a basket that a row may still target is never deleted.
        if (!d->single_int("SELECT COUNT(*) FROM mapping WHERE target_kind=1 AND target_ref=?1", {id}, uses))
            return false;
        // The flag carries the reason out of the lambda, whose false alone could also mean a
        // failed statement.
        if (uses > 0) {
            refused = true;
            return false;
        }
        return d->run("DELETE FROM basket_leg WHERE basket_id=?1", {id}) &&
               d->run("DELETE FROM basket WHERE id=?1", {id});
    });
    if (refused) d->set_last_error(basket_in_use);
    else cache_drop(0);
    return ok;
}

// The connection is held over the whole list, so no basket changes between the ids and their legs.
// load_basket locks it again on the same thread, which needs qv_mutex to be re-entrant. A basket
// that fails to load is left out.
std::vector<basket_row> mapping_db::baskets() {
    std::vector<basket_row> out;
    std::lock_guard<qv_mutex> g(d->conn);
    std::vector<int64_t> ids;
    if (!d->query("SELECT id FROM basket ORDER BY name", {},
                  [&](qv_sqlite::sql_statement& st) { ids.push_back(st.int64(0)); }))
        return out;
    for (const int64_t id : ids) {
        basket_row b;
        if (basket_load(id, b)) out.push_back(std::move(b));
    }
    return out;
}

// A failed count also gives 0, so this is for display; basket_delete does its own count, where a
// failure stops the deletion.
int32_t mapping_db::basket_uses(int64_t id) {
    int64_t uses = 0;
    if (!d->single_int("SELECT COUNT(*) FROM mapping WHERE target_kind=1 AND target_ref=?1", {id}, uses)) return 0;
    return static_cast<int32_t>(uses);
}

// An empty sender takes the mark away, as basket_is_hub tests only that hub_from is not empty.
bool mapping_db::basket_mark_hub(int64_t id, const std::string& sender, const std::string& name) {
    return d->run("UPDATE basket SET hub_from=?1,hub_name=?2 WHERE id=?3", {sender, name, id});
}

bool mapping_db::basket_is_hub(int64_t id) {
    std::string sender;
    return d->single_text("SELECT IFNULL(hub_from,'') FROM basket WHERE id=?1", {id}, sender) && !sender.empty();
}

}  // namespace mapping
