// Order defaults: the named order settings that rows and basket legs name by id.
#include "src/mapping/mapping_db_impl.h"

namespace mapping {
namespace {

// Text for the store's last error when order_default_delete refuses, so a caller can tell a
// refusal from a failed statement.
const char* const builtin_refused = "a builtin order default cannot be deleted";

// The twelve written fields in column order: optional texts as NULL when empty, tif and order type always as text.
qv_sqlite::sql_params default_values(const order_defaults& o) {
    // Position decides the parameter: name binds to ?1 and fa_percentage to ?12 in both statements
    // of order_default_save. The hub fields are not among them, so saving an edited default leaves
    // its hub mark as it was.
    return {o.name,
            text_or_null(o.sec_type),
            o.builtin,
            o.tif,
            o.outside_rth,
            o.order_type,
            text_or_null(o.algo),
            text_or_null(o.algo_params),
            text_or_null(o.account),
            text_or_null(o.fa_group),
            text_or_null(o.fa_method),
            text_or_null(o.fa_percentage)};
}

// The column order is the contract with read_order_default, which reads by index 0 to 14; a column
// added in the middle shifts every later one. IFNULL turns the NULL that text_or_null wrote back
// into an empty text.
const char* const order_default_columns =
    "id,name,IFNULL(sec_type,''),builtin,tif,outside_rth,order_type,IFNULL(algo,''),IFNULL(algo_params,''),"
    "IFNULL(account,''),IFNULL(fa_group,''),IFNULL(fa_method,''),IFNULL(fa_percentage,''),IFNULL(hub_from,''),"
    "IFNULL(hub_name,'')";

void read_order_default(qv_sqlite::sql_statement& st, order_defaults& o) {
    o.id = st.int64(0);
    o.name = st.text(1).str();
    o.sec_type = st.text(2).str();
    o.builtin = st.int64(3) != 0;
    o.tif = st.text(4).str();
    o.outside_rth = st.int64(5) != 0;
    o.order_type = st.text(6).str();
    o.algo = st.text(7).str();
    o.algo_params = st.text(8).str();
    o.account = st.text(9).str();
    o.fa_group = st.text(10).str();
    o.fa_method = st.text(11).str();
    o.fa_percentage = st.text(12).str();
    o.hub_from = st.text(13).str();
    o.hub_name = st.text(14).str();
}

}  // namespace

// Reads straight from the store, without a cache. False covers both a failed read and a missing
// row, and out is then left untouched, because the row is first read into a local record.
bool load_order_default(mapping_db::impl& s, int64_t id, order_defaults& out) {
    bool any = false;
    order_defaults found;
    const std::string sql = std::string("SELECT ") + order_default_columns + " FROM order_default WHERE id=?1";
    if (!s.query(sql.c_str(), {id},
                 [&](qv_sqlite::sql_statement& st) {
                     read_order_default(st, found);
                     any = true;
                 }) ||
        !any)
        return false;
    out = std::move(found);
    return true;
}

std::vector<order_defaults> mapping_db::order_default_list() {
    std::vector<order_defaults> out;
    // Built-in defaults come first, then by name; the id settles equal names, which the table
    // allows, so the order stays stable.
    const std::string sql =
        std::string("SELECT ") + order_default_columns + " FROM order_default ORDER BY builtin DESC,name,id";
    if (!d->query(sql.c_str(), {}, [&](qv_sqlite::sql_statement& st) {
            out.emplace_back();
            read_order_default(st, out.back());
        }))
        out.clear();
    return out;
}

// Id 0 inserts, any other id updates that row. Returns the id of the written row, or 0 when
// nothing was written, which includes an update whose id no longer exists.
int64_t mapping_db::order_default_save(const order_defaults& od) {
    qv_sqlite::sql_params values = default_values(od);
    int64_t id;
    if (od.id != 0) {
        // The id follows the twelve values and so becomes ?13, which only the UPDATE uses.
        values.emplace_back(od.id);
        id = d->write_returning_id(
            "UPDATE order_default SET name=?1,sec_type=?2,builtin=?3,tif=?4,outside_rth=?5,order_type=?6,algo=?7,"
            "algo_params=?8,account=?9,fa_group=?10,fa_method=?11,fa_percentage=?12 WHERE id=?13 RETURNING id",
            values);
    } else {
        // One statement writes every field, so a new default never exists with its name alone.
        id = d->write_returning_id(
            "INSERT INTO order_default(name,sec_type,builtin,tif,outside_rth,order_type,algo,algo_params,account,"
            "fa_group,fa_method,fa_percentage,created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,0) RETURNING id",
            values);
    }
    // Rows of several sets can name the same default, so the drop is not limited to one set id.
    if (id != 0) cache_drop(0);
    return id;
}

bool mapping_db::order_default_delete(int64_t id) {
    // Carries the reason out of the transaction: the lambda returns false for a refusal and for a
    // failed statement alike.
    bool refused = false;
    const bool ok = d->transaction([&] {
        int64_t builtin = 0;
        // A built-in default is never deleted because its flag could not be read.
        if (!d->query("SELECT builtin FROM order_default WHERE id=?1", {id},
                      [&](qv_sqlite::sql_statement& st) { builtin = st.int64(0); }))
            return false;
        if (builtin != 0) {
            refused = true;
            return false;
        }
        // Ids are reused: a row left naming this one would take the settings of the next default created.
        return d->run("UPDATE mapping SET order_default_id=NULL WHERE order_default_id=?1", {id}) &&
               d->run("UPDATE basket_leg SET order_default_id=NULL WHERE order_default_id=?1", {id}) &&
               d->run("DELETE FROM order_default WHERE id=?1", {id});
    });
    // Anything but a refusal drops the cache, a failed delete included.
    if (refused) d->set_last_error(builtin_refused);
    else cache_drop(0);
    return ok;
}

// Counts mapping rows and basket legs together: 3 rows and 2 legs give 5. A count that could not
// be read also gives 0, so 0 alone does not prove that the default is unused.
int32_t mapping_db::order_default_uses(int64_t id) {
    int64_t uses = 0;
    if (!d->single_int("SELECT (SELECT COUNT(*) FROM mapping WHERE order_default_id=?1)+"
                       "(SELECT COUNT(*) FROM basket_leg WHERE order_default_id=?1)",
                       {id}, uses))
        return 0;
    return static_cast<int32_t>(uses);
}

bool mapping_db::order_default_mark_hub(int64_t id, const std::string& sender, const std::string& name) {
    const bool ok = d->run("UPDATE order_default SET hub_from=?1,hub_name=?2 WHERE id=?3", {sender, name, id});
    // Records held by assigned_defaults carry the hub fields too, so a changed mark makes them
    // stale.
    cache_drop(0);
    return ok;
}

bool mapping_db::order_default_is_hub(int64_t id) {
    std::string sender;
    // A default counts as a hub one when its sender text is not empty; a missing row or a failed
    // read answers false.
    return d->single_text("SELECT IFNULL(hub_from,'') FROM order_default WHERE id=?1", {id}, sender) && !sender.empty();
}

}  // namespace mapping
