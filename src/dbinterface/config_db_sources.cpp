/*
 * Stores, lists, restores and deletes the rows of the mtinstance table. A save turns the record
 * into a bound_row and runs its upsert keyed by uid, while both readers share one SELECT text and
 * one function that maps its columns to fields. Each database method first takes the recursive
 * db_lock_ and then opens the file, so a failed open ends the call before a statement runs.
 */
#include "src/dbinterface/bound_row.h"
#include "src/dbinterface/config_db_reader.h"

namespace {

// read_instance reads these columns by position, uid at 0 up to remote_key at 21, so a column
// added or moved here must be moved there too. created comes last, at 22, and is not read back.
// The trailing space lets a caller append its WHERE clause.
const char* const select_instances =
    "SELECT uid,location,company,account,version,visible,pos_magic,neg_magic,multiplier,ratio_mode,type,name,"
    "source_token,active,source_kind,ib_host,ib_port,ib_client_id,ib_account,label,published,remote_key,created "
    "FROM mtinstance ";

// The columns of a save, in the order of the stored row; the optional groups only when the source has them.
void add_columns(bound_row& row, const mt_instance_save& s) {
    const auto& r = s.row;
    row.add("uid", r.uid).add("location", r.location);
    // What names the terminal is kept from the first save.
    row.add_on_insert("company", r.company).add_on_insert("account", r.account).add_on_insert("version", r.version);
    row.add("visible", r.visible).add("pos_magic", r.pos_magic).add("neg_magic", r.neg_magic);
    // A group the source lacks is left out of the statement altogether, so the defaults in the
    // record (multiplier 1.0, ratio_mode 0) are not written as if they were settings.
    if (s.has_share_multiplier) row.add("multiplier", r.multiplier).add("ratio_mode", r.ratio_mode);
    if (s.has_allocation) row.add("type", r.type).add("name", r.name);
    // A remote feed is never published onwards.
    const bool published = r.published && r.source_kind != 3;
    row.add("source_token", r.source_token)
        .add("active", r.active)
        .add("source_kind", r.source_kind)
        .add("ib_host", r.ib_host)
        .add("ib_port", r.ib_port)
        .add("ib_client_id", r.ib_client_id)
        .add("ib_account", r.ib_account)
        .add("label", r.label)
        .add("published", published)
        .add("remote_key", r.remote_key)
        .add_expr_on_insert("created", qv_sqlite::sql_now_ms);
}

}  // namespace

void zorbex_config_database::read_instance(qv_sqlite::sql_statement& st, mt_instance_record& r) {
    r.uid = st.int64(0);
    r.location = st.text(1);
    r.company = st.text(2);
    r.account = st.text(3);
    r.version = st.int32(4);
    r.visible = st.bol(5);
    r.pos_magic = st.text(6);
    r.neg_magic = st.text(7);
    r.multiplier = st.dbl(8);
    r.ratio_mode = st.int32(9);
    r.type = st.int32(10);
    r.name = st.text(11);
    r.source_token = st.text(12);
    // Read as text, so anything but exactly "0" counts as active, an empty text included.
    r.active = st.text(13).str() != "0";
    r.source_kind = st.int32(14);
    r.ib_host = st.text(15);
    r.ib_port = st.int32(16);
    r.ib_client_id = st.int32(17);
    r.ib_account = st.text(18);
    r.label = st.text(19);
    r.published = st.int64(20) != 0;
    r.remote_key = st.text(21);
}

bool zorbex_config_database::save(const mt_instance_save& s) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_db()) return false;
    bound_row row;
    add_columns(row, s);
    const text sql = row.upsert_sql(table_mtinstance, "uid");
    return execute_bound(sql, row.values(), true) == 0;
}

int zorbex_config_database::load_list(std::vector<mt_instance_record>& out, long long uid, int visible) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_for_read()) return -1;
    std::string sql = select_instances;
    qv_sqlite::sql_params params;
    if (uid > 0) {
        sql += " WHERE uid=?1 ";
        params.push_back(uid);
        if (visible >= 0) {
            // The placeholder numbers follow the order of push_back: with a uid the visible value
            // is ?2, without one it is ?1.
            sql += " AND visible=?2";
            params.push_back(visible);
        }
    } else if (visible >= 0) {
        sql += " WHERE visible=?1";
        params.push_back(visible);
    }
    read_rows(text(sql), params, "select_str", [&](qv_sqlite::sql_statement& st) {
        mt_instance_record r;
        read_instance(st, r);
        out.push_back(std::move(r));
    });
    // Records are appended without clearing out, so the count includes whatever the caller already
    // had in it.
    return static_cast<int>(out.size());
}

bool zorbex_config_database::restore_instance(long long uid, mt_instance_record& out) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (!open_for_read()) return false;
    bool found = false;
    read_rows(text(std::string(select_instances) + " WHERE uid=?1 "), {uid}, "select_str",
              [&](qv_sqlite::sql_statement& st) {
                  // Filled in a local record first, so out keeps its old content when no row
                  // matches.
                  mt_instance_record r;
                  read_instance(st, r);
                  out = std::move(r);
                  found = true;
              });
    return found;
}

bool zorbex_config_database::delete_mtinstance(long long uid) {
    std::lock_guard<std::recursive_mutex> g(db_lock_);
    if (uid == 0 || !open_db()) return false;
    if (execute_bound(text("DELETE FROM mtinstance WHERE uid=?1"), {uid}, true) != 0) return false;
    if (!open_db()) return false;
    // Success means the row is absent afterwards, so a uid that had no row also gives true.
    return !row_exists("SELECT uid FROM mtinstance WHERE uid=?1", {uid});
}
