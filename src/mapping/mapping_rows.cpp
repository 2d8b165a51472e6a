// The rows of a mapping set: list, save with the computed IB key, delete, the set of a row, and the MetaTrader
// symbols tied to one IB contract id.
#include <cmath>

#include "liball/std/qv_mutex.h"
#include "src/mapping/mapping_db_impl.h"

namespace mapping {

bool read_mappings(mapping_db::impl& s, int64_t set, std::vector<mapping_row>& out) {
    out.clear();
    const bool ran = s.query(
        "SELECT id,set_id,symbol,IFNULL(source_ref,0),IFNULL(ib_key,''),target_kind,target_ref,"
        "IFNULL(target_symbol,''),conv_fac,invert,IFNULL(order_default_id,0) FROM mapping WHERE set_id=?1 "
        "ORDER BY symbol,id",
        {set}, [&](qv_sqlite::sql_statement& st) {
            mapping_row r;
            r.id = st.int64(0);
            r.set_id = st.int64(1);
            r.symbol = st.text(2).str();
            r.source_ref = st.int64(3);
            r.ib_key = st.text(4).str();
            r.target_kind = st.int32(5);
            r.target_ref = st.int64(6);
            r.target_symbol = st.text(7).str();
            r.conv_fac = st.dbl(8);
            r.invert = st.int64(9) != 0;
            r.order_default_id = st.int64(10);
            out.push_back(std::move(r));
        });
    if (!ran) out.clear();
    return ran;
}

std::vector<mapping_row> mapping_db::mappings(int64_t set) {
    std::vector<mapping_row> out;
    read_mappings(*d, set, out);
    return out;
}

int64_t mapping_db::mapping_save(const mapping_row& row) {
    if (!std::isfinite(row.conv_fac)) return 0;
    // The key is read from the contract as it stands when the row is written.
    std::lock_guard<qv_mutex> g(d->conn);
    qv_sqlite::sql_value key;
    contract_row target;
    if (row.target_kind == target_contract && contract_load(row.target_ref, target)) key = ib_key_of(target);
    int64_t id;
    if (row.id != 0) {
        // Only a row of the named set is updated: naming another set would drop the wrong cache.
        id = d->write_returning_id(
            "UPDATE mapping SET symbol=?1,source_ref=?2,ib_key=?3,target_kind=?4,target_ref=?5,target_symbol=?6,"
            "conv_fac=?7,invert=?8,order_default_id=?9 WHERE id=?10 AND set_id=?11 RETURNING id",
            {row.symbol, id_or_null(row.source_ref), key, row.target_kind, row.target_ref,
             text_or_null(row.target_symbol), row.conv_fac, row.invert, id_or_null(row.order_default_id), row.id,
             row.set_id});
    } else {
        id = d->write_returning_id(
            "INSERT INTO mapping(set_id,symbol,source_ref,ib_key,target_kind,target_ref,target_symbol,conv_fac,"
            "invert,order_default_id,created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,0) RETURNING id",
            {row.set_id, row.symbol, id_or_null(row.source_ref), key, row.target_kind, row.target_ref,
             text_or_null(row.target_symbol), row.conv_fac, row.invert, id_or_null(row.order_default_id)});
    }
    if (id != 0) cache_drop(row.set_id);
    return id;
}

bool mapping_db::copy_rows(const std::vector<mapping_row>& rows, int64_t set) {
    for (auto r : rows) {
        r.id = 0;
        r.set_id = set;
        if (mapping_save(r) == 0) return false;
    }
    return true;
}

bool mapping_db::mapping_delete(int64_t id) {
    const bool ok = d->run("DELETE FROM mapping WHERE id=?1", {id});
    cache_drop(0);
    return ok;
}

int64_t mapping_db::set_of_mapping(int64_t id) {
    int64_t set = 0;
    if (id == 0 || !d->single_int("SELECT set_id FROM mapping WHERE id=?1", {id}, set)) return 0;
    return set;
}

std::vector<std::string> mapping_db::mt_symbols_for_conid(int64_t conid) {
    std::vector<std::string> out;
    if (conid <= 0) return out;
    // Only a kind-0 row names a contract by target_ref; a basket row's target_ref is a basket id.
    const bool ran = d->query(
        "SELECT DISTINCT m.symbol FROM mapping m JOIN contract c ON c.uid=m.target_ref "
        "WHERE m.target_kind=0 AND c.conid=?1 AND m.symbol<>'' "
        "UNION SELECT DISTINCT m.target_symbol FROM mapping m JOIN contract c ON c.uid=m.source_ref "
        "WHERE c.conid=?1 AND m.target_symbol<>'' ORDER BY 1",
        {conid}, [&](qv_sqlite::sql_statement& st) {
            std::string s = st.text(0).str();
            if (!s.empty()) out.push_back(std::move(s));
        });
    if (!ran) out.clear();
    return out;
}

}  // namespace mapping
