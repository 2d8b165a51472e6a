// The rows of a mapping set: list, save with the computed IB key, delete, the set of a row, and the MetaTrader
// symbols tied to one IB contract id.
#include <algorithm>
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

namespace {

const char* const symbol_taken =
    "another mapping of the set already has this source symbol (letter case and blanks at the ends do not count)";

// Writes the row as given: id 0 inserts into its set, any other id updates that row of its set only. The key is read
// from the contract as it stands when the row is written. The row's id, 0 when nothing was written.
int64_t write_row(mapping_db::impl& s, const mapping_row& row) {
    std::lock_guard<qv_mutex> g(s.conn);
    qv_sqlite::sql_value key;
    contract_row target;
    if (row.target_kind == target_contract && load_contract(s, row.target_ref, target) == load_state::found)
        key = mapping_db::ib_key_of(target);
    if (row.id != 0) {
        // Only a row of the named set is updated: naming another set would drop the wrong cache.
        return s.write_returning_id(
            "UPDATE mapping SET symbol=?1,source_ref=?2,ib_key=?3,target_kind=?4,target_ref=?5,target_symbol=?6,"
            "conv_fac=?7,invert=?8,order_default_id=?9 WHERE id=?10 AND set_id=?11 RETURNING id",
            {row.symbol, id_or_null(row.source_ref), key, row.target_kind, row.target_ref,
             text_or_null(row.target_symbol), row.conv_fac, row.invert, id_or_null(row.order_default_id), row.id,
             row.set_id});
    }
    return s.write_returning_id(
        "INSERT INTO mapping(set_id,symbol,source_ref,ib_key,target_kind,target_ref,target_symbol,conv_fac,"
        "invert,order_default_id,created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,0) RETURNING id",
        {row.set_id, row.symbol, id_or_null(row.source_ref), key, row.target_kind, row.target_ref,
         text_or_null(row.target_symbol), row.conv_fac, row.invert, id_or_null(row.order_default_id)});
}

}  // namespace

int64_t mapping_db::mapping_save(const mapping_row& row) {
    if (!std::isfinite(row.conv_fac)) return 0;
    bool taken = false;
    int64_t id = 0;
    const bool ok = d->transaction([&] {
        // Resolution compares the symbol key and the oldest of rows alike answers: a second row with the key would
        // be reported saved and never used. Of rows alike that a file kept from before, the one that answers may
        // still be edited as long as it keeps its key.
        int64_t others = 0;
        if (!d->single_int("SELECT COUNT(*) FROM mapping WHERE set_id=?1 AND id<>?2 AND "
                           "UPPER(TRIM(symbol,' '||char(9)||char(10)||char(13)))=?3 AND (id<?2 OR NOT EXISTS("
                           "SELECT 1 FROM mapping WHERE id=?2 AND set_id=?1 AND "
                           "UPPER(TRIM(symbol,' '||char(9)||char(10)||char(13)))=?3))",
                           {row.set_id, row.id, symbol_key(row.symbol)}, others))
            return false;
        if (others > 0) {
            taken = true;
            return false;
        }
        id = write_row(*d, row);
        return id != 0;
    });
    if (taken) d->set_last_error(symbol_taken);
    if (!ok) return 0;
    cache_drop(row.set_id);
    return id;
}

bool mapping_db::copy_rows(const std::vector<mapping_row>& rows, int64_t set) {
    // The rows are copied as the store holds them, in the order they were made, so that of rows alike (kept from
    // before saves refused them) the copy of the one that answers in the source answers in the copy too.
    std::vector<const mapping_row*> by_age;
    for (const auto& r : rows) by_age.push_back(&r);
    std::sort(by_age.begin(), by_age.end(), [](const mapping_row* a, const mapping_row* b) { return a->id < b->id; });
    for (const mapping_row* source : by_age) {
        mapping_row r = *source;
        r.id = 0;
        r.set_id = set;
        if (!std::isfinite(r.conv_fac) || write_row(*d, r) == 0) return false;
    }
    cache_drop(set);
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
