/*
 * Saves, deletes and loads routes, one row for each pair of source and target. Each operation
 * holds the recursive database lock while it opens the database and runs its statement. The
 * statements name alloc_method, alloc_pct and symbol_blacklist, which ensure_columns adds to the
 * table, so the schema must have been set up first.
 */
#include "src/core/zorbex_log.h"
#include "src/dbinterface/bound_row.h"
#include "src/dbinterface/config_db_reader.h"

bool zorbex_config_database::save_route(const zorbex_route& r) {
    if (!r.storable()) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    bound_row row;
    row.add("source_uid", r.source_uid)
        .add("target_id", r.target_id)
        .add("enabled", r.enabled)
        .add("multiplier", r.multiplier)
        .add("bal_armed", r.bal_armed)
        .add("alloc_type", r.alloc_type)
        .add("alloc_name", r.alloc_name)
        .add("alloc_method", r.alloc_method)
        .add("alloc_pct", r.alloc_pct)
        .add("list_mode", r.list_mode)
        .add("symbol_list", r.symbol_list)
        .add("symbol_blacklist", r.symbol_blacklist)
        .add("mapping_set_id", r.mapping_set_id)
        .add("ignore_sltp", r.ignore_sltp)
        .add("positions_only", r.positions_only)
        .add_expr_on_insert("created", "datetime('now')");
    // SQLite accepts the conflict key only if it matches a unique constraint, here the table's
    // primary key. For a stored pair the upsert replaces the other columns but leaves created
    // alone.
    const int rc = execute_bound(row.upsert_sql(table_routes, "source_uid,target_id"), row.values(), true);
    if (rc != 0)
        zorbex_log::printa(main_log(), 1, text("save_route"), true, "Routes: saving %lld->%d failed",
                           static_cast<long long>(r.source_uid), r.target_id);
    return rc == 0;
}

bool zorbex_config_database::delete_route(long long source_uid, int target_id) {
    if (source_uid == 0 || target_id < 1) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    // True means that the statement ran; a pair that was not stored gives true as well.
    return execute_bound(text("DELETE FROM routes WHERE source_uid=?1 AND target_id=?2"), {source_uid, target_id},
                         true) == 0;
}

int zorbex_config_database::load_routes(std::vector<zorbex_route>& out) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_for_read()) return -1;
    // The callback reads by position, so this list and its indices must change together. IFNULL
    // gives rows holding NULL the defaults the schema declares: 0 for mapping_set_id, -1 for
    // ignore_sltp and positions_only.
    const text sql(
        "SELECT source_uid,target_id,enabled,multiplier,bal_armed,alloc_type,alloc_name,alloc_method,alloc_pct,"
        "list_mode,symbol_list,symbol_blacklist,IFNULL(mapping_set_id,0),IFNULL(ignore_sltp,-1),"
        "IFNULL(positions_only,-1) FROM routes ");
    read_rows(sql, {}, "load_routes", [&](qv_sqlite::sql_statement& st) {
        zorbex_route r;
        r.source_uid = st.int64(0);
        r.target_id = st.int32(1);
        r.enabled = st.bol(2);
        // A stored multiplier of 0 or less is read as 1.0, while 0.5 stays 0.5.
        const double multiplier = st.dbl(3);
        r.multiplier = multiplier > 0 ? multiplier : 1.0;
        r.bal_armed = st.bol(4);
        r.alloc_type = st.int32(5);
        r.alloc_name = st.text(6);
        r.alloc_method = st.text(7);
        r.alloc_pct = st.dbl(8);
        r.list_mode = st.int32(9);
        r.symbol_list = st.text(10);
        r.symbol_blacklist = st.text(11);
        r.mapping_set_id = st.int64(12);
        r.ignore_sltp = st.int32(13);
        r.positions_only = st.int32(14);
        out.push_back(std::move(r));
    });
    // Routes that were in out before the call are counted too.
    return static_cast<int>(out.size());
}
