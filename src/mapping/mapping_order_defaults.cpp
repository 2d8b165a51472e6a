// Order defaults: the named order settings that rows and basket legs name by id.
#include "src/mapping/mapping_db_impl.h"

namespace mapping {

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

std::vector<order_defaults> mapping_db::order_default_list() {
    std::vector<order_defaults> out;
    const std::string sql =
        std::string("SELECT ") + order_default_columns + " FROM order_default ORDER BY builtin DESC,name,id";
    if (!d->query(sql.c_str(), {}, [&](qv_sqlite::sql_statement& st) {
            out.emplace_back();
            read_order_default(st, out.back());
        }))
        out.clear();
    return out;
}

}  // namespace mapping
