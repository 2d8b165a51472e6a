/*
 * Stores, loads and deletes the copy targets in the targets table. Saving upserts one row keyed by
 * target_id, and loading builds a new zorbex_target object for each row. The methods run under the
 * database lock and stop early when the file cannot be opened.
 */
#include "src/dbinterface/bound_row.h"
#include "src/dbinterface/config_db_reader.h"

bool zorbex_config_database::save_target(std::shared_ptr<zorbex_target> t) {
    if (!t) return false;
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    bound_row row;
    row.add("target_id", t->target_id)
        .add("label", t->label)
        .add("host", t->host)
        .add("port", t->port)
        .add("client_id", t->client_id)
        .add("master_account", t->master_account)
        .add("enabled", t->enabled.load())
        .add("ap_enabled", t->ap_enabled)
        .add("ap_pct", t->ap_pct)
        .add("ap_ref", t->ap_ref)
        .add("ap_baseline", t->ap_baseline.load())
        .add("flatten_on_flat", t->flatten_on_flat)
        .add("list_mode", t->list_mode)
        .add("symbol_list", t->symbol_list)
        .add("kind", t->kind)
        .add("token", t->token)
        .add_expr_on_insert("created", qv_sqlite::sql_now_ms);
    const text sql = row.upsert_sql(table_targets, "target_id");
    return execute_bound(sql, row.values(), true) == 0;
}

int zorbex_config_database::load_targets(std::vector<std::shared_ptr<zorbex_target>>& out) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_for_read()) return -1;
    // The lambda below reads by position, and this order is not that of save_target:
    // flatten_on_flat comes after symbol_list, at 13. IFNULL turns a NULL kind into 0 and a NULL
    // token into an empty text.
    const text sql(
        "SELECT target_id,label,host,port,client_id,master_account,enabled,ap_enabled,ap_pct,ap_ref,ap_baseline,"
        "list_mode,symbol_list,flatten_on_flat,IFNULL(kind,0),IFNULL(token,'') FROM targets ORDER BY target_id");
    read_rows(sql, {}, "load_targets", [&](qv_sqlite::sql_statement& st) {
        auto t = std::make_shared<zorbex_target>();
        t->target_id = st.int32(0);
        t->label = st.text(1);
        t->host = st.text(2);
        t->port = st.int32(3);
        t->client_id = st.int32(4);
        t->master_account = st.text(5);
        t->enabled = st.bol(6);
        t->ap_enabled = st.bol(7);
        t->ap_pct = st.dbl(8);
        t->ap_ref = st.text(9);
        t->ap_baseline = st.dbl(10);
        t->list_mode = st.int32(11);
        t->symbol_list = st.text(12);
        // SQLite's type code 5 is NULL. It becomes -1, which three_state_on treats as "follow the
        // house setting"; read as a plain integer, NULL would give 0 and switch the option off.
        t->flatten_on_flat = st.type(13) == 5 ? -1 : st.int32(13);
        t->kind = st.int32(14);
        t->token = st.text(15);
        out.push_back(std::move(t));
    });
    return static_cast<int>(out.size());
}

bool zorbex_config_database::delete_target(int target_id) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    // True means the statement ran without error; unlike delete_mtinstance, nothing is read back,
    // so an unknown target_id also succeeds.
    return execute_bound(text("DELETE FROM targets WHERE target_id=?1"), {target_id}, true) == 0;
}
